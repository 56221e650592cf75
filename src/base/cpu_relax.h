// A moment's pause inside a loop that waits for another thread: it tells
// the processor that the loop spins, which spares the other hardware thread
// of its core and the memory order machinery.
#ifndef VELT_BASE_CPU_RELAX_H_
#define VELT_BASE_CPU_RELAX_H_

namespace velt {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace velt

#endif  // VELT_BASE_CPU_RELAX_H_
