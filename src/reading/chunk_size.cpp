/*
 * Doubles the chunk size while enough whole chunks remain.
 */
#include "reading/chunk_size.h"

namespace velt {

std::uint64_t ChunkSize(std::uint64_t file_size, unsigned threads, bool cached) {
  const std::uint64_t chunks_each = cached ? 4 : 2;
  // For 256 MiB, 4 threads, uncached, doubling stops at 32 MiB.
  std::uint64_t size = kChunkSize;
  while (size < kLongestChunk && file_size / (2 * size) >= chunks_each * threads) size *= 2;
  return size;
}

}  // namespace velt
