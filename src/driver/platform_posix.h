// The platform on a POSIX host.
//
// Drive C: is the host file system, rooted at "/", its current directory
// the working directory. Tests add drives rooted in temporary folders.
#ifndef VELT_DRIVER_PLATFORM_POSIX_H_
#define VELT_DRIVER_PLATFORM_POSIX_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/platform.h"
#include "driver/printer.h"
#include "driver/screen.h"

namespace velt {

struct Drive {
  char letter = 'C';          // upper case
  std::string host_root;      // host folder of the drive's root, "/" for C:
  // The drive's current directory below its root in DOS form, "\" for the
  // root, "\LETTERS" for a folder. Empty for C: of the host: then it is
  // taken from the working directory.
  std::string current_dir;
};

struct PosixPlatformOptions {
  std::vector<Drive> drives;  // empty: C: alone, the host file system
  char default_drive = 'C';
  std::vector<std::string> arguments;  // the words after the program's name
  Screen* screen = nullptr;             // not owned
  Printer* printer = nullptr;           // not owned
  int standard_input = 0;               // file descriptors of the empty name
  int standard_output = 1;
};

class PosixPlatform : public Platform {
 public:
  explicit PosixPlatform(PosixPlatformOptions options);
  ~PosixPlatform() override;

  Text<127> CommandTail() const override;
  Text<64> CurrentDirectory(std::uint8_t drive) override;
  int FindFirst(std::string_view pattern, std::uint8_t attributes,
                SearchRecord& record) override;
  int FindNext(SearchRecord& record) override;
  bool DescribeMatch(SearchRecord& record) override;
  void ClearScreen() override;
  int CursorRow() override;
  void GotoXY(int column, int row) override;
  void ClearToEndOfLine() override;
  char ReadKey() override;
  std::unique_ptr<TextChannel> OpenScreen() override;
  std::unique_ptr<TextChannel> OpenTextRead(std::string_view name, int* code) override;
  std::unique_ptr<TextChannel> OpenTextWrite(std::string_view name, int* code) override;
  std::unique_ptr<BlockReader> OpenBlockFile(std::string_view path) override;
  std::optional<FileIdentity> IdentifyFile(std::string_view name) override;
  void ReportRuntimeError(int code, std::string_view location) noexcept override;

  // A DOS path as a host path; 0 or a DOS error code in *code. For
  // creating, a missing last component keeps the name as given.
  std::string ResolvePath(std::string_view dos_path, bool for_create, int* code);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Ctrl-C: installs the SIGINT handler that sets the break flag, and ignores
// SIGPIPE so that a closed pipe is an input/output error.
void InstallSignalHandlers();
// The break flag, set from the signal handler; Take clears it.
bool BreakPending();
bool TakeBreak();
void RaiseBreak();  // for tests

// Block reading of a host file for the CRC (block_file_posix.cpp).
// dos_name is the location of its errors. Checked.
std::unique_ptr<BlockReader> OpenPosixBlockFile(const std::string& host_path,
                                                std::string_view dos_name);

}  // namespace velt

#endif  // VELT_DRIVER_PLATFORM_POSIX_H_
