/*
 * Makes a buffer, then its thread, pair by pair, and stops at the first failure.
 */
#include "reading/reader_threads.h"

#include <new>
#include <system_error>

namespace velt {

bool StartReaderThreads(Platform& platform, unsigned count, std::vector<BlockBuffer>& buffers,
                        std::vector<std::thread>& threads,
                        const std::function<void(std::uint8_t* buffer)>& work) {
  for (unsigned i = 0; i < count; ++i) {
    try {
      buffers.push_back(MakeBlockBuffer());
      // The thread gets a raw pointer, so its buffer must outlive it; if the start fails, that
      // buffer stays in buffers.
      threads.push_back(
          platform.StartWorker([work, buffer = buffers.back()->bytes] { work(buffer); }));
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  return !threads.empty();
}

}  // namespace velt
