// A thread that the POSIX host makes for work of its own (writing what a
// screen gathers): a stack of a set, modest size, not the stack limit's
// (`ulimit -s` of gigabytes would be asked of the address space for every
// thread), and no signal, so that Ctrl-C and the rest reach the program's
// own thread, whose waits they interrupt.
//
// Only POSIX code lives in this folder.
#ifndef VELT_PLATFORM_POSIX_POSIX_THREAD_H_
#define VELT_PLATFORM_POSIX_POSIX_THREAD_H_

#include <pthread.h>

#include <functional>

namespace velt {

class HostThread {
 public:
  HostThread() = default;
  ~HostThread() { Join(); }
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  // Runs body, which must not throw, on a new thread. False when the host
  // gives none (a limit of processes or threads, no memory for a stack):
  // the caller then does the work on its own thread.
  bool Start(std::function<void()> body);
  bool Running() const { return running_; }
  // Waits for the body to end; nothing when none runs.
  void Join();

 private:
  static void* Run(void* self);

  std::function<void()> body_;
  pthread_t thread_{};
  bool running_ = false;
};

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_THREAD_H_
