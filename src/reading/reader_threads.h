// Threads that read files, each with a block buffer of its own: as many as
// can be made, up to the number asked for. A thread or a buffer that cannot
// be made ends the starting, and those already started do the work.
#ifndef VELT_READING_READER_THREADS_H_
#define VELT_READING_READER_THREADS_H_

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "reading/file_crc.h"

namespace velt {

// Starts up to count threads on platform, each running work with its own
// buffer, and appends them and their buffers to threads and buffers, which
// must have room for count more. Returns whether any thread runs.
bool StartReaderThreads(Platform& platform, unsigned count, std::vector<BlockBuffer>& buffers,
                        std::vector<std::thread>& threads,
                        const std::function<void(std::uint8_t* buffer)>& work);

}  // namespace velt

#endif  // VELT_READING_READER_THREADS_H_
