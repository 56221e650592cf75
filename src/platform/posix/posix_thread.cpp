#include "platform/posix/posix_thread.h"

#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace velt {

namespace {

// The writers need little: a few frames and a system call. The sanitizers
// ask for more than plain code does, so this is generous.
constexpr std::size_t kStackSize = 256 * 1024;

}  // namespace

bool HostThread::Start(std::function<void()> body) {
  if (running_) return false;
  body_ = std::move(body);
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setstacksize(&attributes, std::max<std::size_t>(kStackSize, PTHREAD_STACK_MIN));
  // The new thread inherits the signal mask of the one that starts it.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  running_ = ::pthread_create(&thread_, &attributes, &HostThread::Run, this) == 0;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::pthread_attr_destroy(&attributes);
  return running_;
}

void HostThread::Join() {
  if (!running_) return;
  ::pthread_join(thread_, nullptr);
  running_ = false;
}

void* HostThread::Run(void* self) {
  static_cast<HostThread*>(self)->body_();
  return nullptr;
}

}  // namespace velt
