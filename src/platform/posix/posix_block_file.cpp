// Block reading of a host file for the CRC.
//
// Only POSIX code lives in this folder.
//
// A file is read front to back exactly once. The first block always comes
// through read() into the reader's own aligned buffer; a small file (the
// common case) costs one open, two reads and one close. A file that fills
// the first block and is large is then mapped in windows of a fixed size
// instead of being copied out of the page cache: the CRC reads the cached
// pages in place, which roughly halves the cost of a large cached file.
// Each window is unmapped before the next is mapped, so the memory in use
// stays at one window whatever the size of the file. Whatever lies beyond
// the size seen when mapping started (a file that grows) is read with
// read() until a read delivers nothing.
//
// A mapped file that shrinks makes the pages past its new end fault
// (SIGBUS). The handler puts a page of zeros in place of the missing page
// and raises a flag; the reader sees the flag before it hands out anything
// else and stops the run with a read error, so the CRC of a half-vanished
// file is never reported.
#include "platform/posix/posix_block_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/posix/posix_host.h"

namespace velt {

namespace {

// The read buffer. Measured with velt_bench (ReadLoopWithCrc) on a cached
// file: read() plus the CRC in 64 KiB blocks is about a third faster than in
// 16 KiB blocks (fewer system calls); larger blocks gain a little more, but
// files that large are mapped instead. 64 KiB stays well inside the L2
// cache, so the CRC reads the buffer hot.
constexpr std::size_t kBlockSize = BlockBuffer::kSize;

// Files of at least this size are mapped after their first block.
constexpr std::uint64_t kMapThreshold = 4 * 1024 * 1024;

// The mapped window: large enough that mapping costs little per byte,
// small enough to keep the process's memory well below 8 MiB.
constexpr std::size_t kMapWindow = 2 * 1024 * 1024;

static_assert(kBlockSize >= 16 * 1024, "blocks of at least 16,384 bytes");
static_assert(kMapWindow % kBlockSize == 0 && kBlockSize % 4096 == 0,
              "windows start on page boundaries");

// Set by the SIGBUS handler when a page of a mapped window could not be
// read (the file shrank under the mapping, or the device failed).
volatile std::sig_atomic_t mapped_page_lost = 0;

extern "C" void OnBusError(int signal_number, siginfo_t* info, void*) {
  // BUS_ADRERR is a mapped file page that no longer exists. This program
  // maps no file other than the window being read, so the address is
  // inside it. Anything else is left to the default action.
  if (info->si_code == BUS_ADRERR) {
    const long page = sysconf(_SC_PAGESIZE);
    const std::uintptr_t address =
        reinterpret_cast<std::uintptr_t>(info->si_addr) & ~static_cast<std::uintptr_t>(page - 1);
    void* zeros = mmap(reinterpret_cast<void*>(address), static_cast<std::size_t>(page), PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      mapped_page_lost = 1;
      return;
    }
  }
  // Returning re-runs the faulting access, which now ends the process as
  // SIGBUS does by default.
  signal(signal_number, SIG_DFL);
}

// Installs the SIGBUS handler unless it is in place already.
bool EnsureBusErrorHandler() {
  struct sigaction current {};
  if (sigaction(SIGBUS, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnBusError) return true;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGBUS, &action, nullptr) == 0;
}

class PosixBlockFile : public BlockReader {
 public:
  PosixBlockFile(int fd, std::string_view location, BlockBuffer& buffer)
      : fd_(fd), location_(location), buffer_(buffer.data()) {}

  ~PosixBlockFile() override {
    Unmap();
    if (fd_ >= 0) ::close(fd_);
  }

  std::span<const std::uint8_t> ReadBlock() override {
    CheckLostPage();
    Unmap();
    if (map_end_ > offset_) return MapWindow();
    return ReadIntoBuffer();
  }

  void Close() override {
    CheckLostPage();
    Unmap();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) Fail(errno);
  }

 private:
  [[noreturn]] void Fail(int host_errno) {
    throw IoError{DosErrorFromErrno(host_errno), location_};
  }

  void CheckLostPage() {
    if (mapped_page_lost) {
      mapped_page_lost = 0;
      throw IoError{dos_error::kDiskReadError, location_};
    }
  }

  void Unmap() {
    if (window_ != nullptr) {
      munmap(window_, window_size_);
      window_ = nullptr;
    }
  }

  std::span<const std::uint8_t> ReadIntoBuffer() {
    ssize_t n;
    do {
      n = ::pread(fd_, buffer_, kBlockSize, static_cast<off_t>(offset_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) Fail(errno);
    const bool first = offset_ == 0;
    offset_ += static_cast<std::uint64_t>(n);
    if (first && static_cast<std::size_t>(n) == kBlockSize) PlanRest();
    return {buffer_, static_cast<std::size_t>(n)};
  }

  // After a full first block: the file is read to its end from here on.
  void PlanRest() {
    posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    struct stat info {};
    if (fstat(fd_, &info) != 0) return;  // read() goes on and will report
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (S_ISREG(info.st_mode) && size >= kMapThreshold && EnsureBusErrorHandler()) {
      map_end_ = size;
    }
  }

  std::span<const std::uint8_t> MapWindow() {
    // Windows end on multiples of their size, so that after the first
    // they line up with the large pages of the page cache.
    const std::uint64_t left = map_end_ - offset_;
    const std::uint64_t to_boundary = kMapWindow - offset_ % kMapWindow;
    const std::size_t length = static_cast<std::size_t>(std::min(left, to_boundary));
    // Plain faults beat MAP_POPULATE here: each fault maps a whole run of
    // cached pages, and no page is touched twice.
    void* window = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd_, static_cast<off_t>(offset_));
    if (window == MAP_FAILED) {
      // No mapping to be had: read() serves the rest of the file.
      map_end_ = 0;
      return ReadIntoBuffer();
    }
    // Faults then read ahead in large steps: it costs nothing on a cached
    // file and is many times faster where pages must first be read (or
    // zero-filled, in the holes of a sparse file).
    madvise(window, length, MADV_SEQUENTIAL);
    window_ = window;
    window_size_ = length;
    offset_ += length;
    return {static_cast<const std::uint8_t*>(window), length};
  }

  int fd_;
  std::string location_;
  std::uint64_t offset_ = 0;   // bytes handed out so far
  std::uint64_t map_end_ = 0;  // mapped reading goes up to here
  void* window_ = nullptr;
  std::size_t window_size_ = 0;
  std::uint8_t* buffer_;  // kBlockSize bytes
};

}  // namespace

BlockBuffer::BlockBuffer() {
  // From the system rather than the heap: a 64 KiB heap block freed after
  // every file gets carved up by the small records that the run allocates
  // meanwhile, and the heap then grows by most of a block per file
  // (170 MiB over 20,000 files).
  void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw IoError{dos_error::kHeapOverflow, "block buffer"};
  data_ = static_cast<std::uint8_t*>(p);
}

BlockBuffer::~BlockBuffer() {
  munmap(data_, kSize);
}

std::unique_ptr<BlockReader> OpenPosixBlockFile(const std::string& host_path,
                                                std::string_view dos_name, BlockBuffer& buffer) {
  int fd;
  do {
    fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw IoError{DosErrorFromErrno(errno), std::string(dos_name)};
  try {
    return std::make_unique<PosixBlockFile>(fd, dos_name, buffer);
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace velt
