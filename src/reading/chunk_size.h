// How a large file is cut into chunks for several readers.
#ifndef VELT_READING_CHUNK_SIZE_H_
#define VELT_READING_CHUNK_SIZE_H_

#include <cstdint>

namespace velt {

// Large files are read in chunks, on chunk boundaries: of kChunkSize, or as
// many times that (a power of two, up to kLongestChunk) as leaves two chunks
// for each thread, four when the file looks cached. Each chunk is one stream
// for the kernel's read-ahead, so long chunks keep a file that is not cached
// as fast to read as one sequential loop; on a cached file more chunks even
// out the threads' ends (doc/performance.md).
constexpr std::uint64_t kChunkSize = std::uint64_t{4} << 20;
constexpr std::uint64_t kLongestChunk = std::uint64_t{64} << 20;
// Files of at least this size are read in chunks.
constexpr std::uint64_t kSplitSize = 2 * kChunkSize;

// The chunk size for a file of file_size bytes read by threads readers.
std::uint64_t ChunkSize(std::uint64_t file_size, unsigned threads, bool cached);

}  // namespace velt

#endif  // VELT_READING_CHUNK_SIZE_H_
