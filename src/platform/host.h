// The host seam: the few things that the DOS view (dos_platform.h) asks of
// the machine it runs on. Each host implements it once, in a folder of its
// own (posix/, win32/); everything above it is written once for all hosts.
//
// Host paths are the host's own, with "/" between components; a host whose
// separator differs translates. Names are the program's single bytes; a host
// whose names are in another encoding converts at this seam. Every failure
// is a DOS error code, mapped from the host's own errors in one place per
// host.
#ifndef VELT_PLATFORM_HOST_H_
#define VELT_PLATFORM_HOST_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/printer.h"
#include "platform/screen.h"

namespace velt {

// A name below a host folder, as a host path.
inline std::string JoinHost(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// What a folder entry or a path is. kUnknown: the folder listing could not
// tell (a link, or a file system that does not say); Stat tells.
enum class HostFileType : std::uint8_t { kRegular, kFolder, kOther, kUnknown };

// Called for each entry of a folder that the host lists: its name, valid
// for the call only, and its type.
using FolderVisit = std::function<void(std::string_view name, HostFileType type)>;

struct HostFileStatus {
  HostFileType type = HostFileType::kOther;  // never kUnknown
  FileIdentity identity;
  std::int64_t modified_ns = 0;  // the last change, in nanoseconds
};

// A Ctrl-C interrupted a host read or write that was waiting.
inline constexpr int kHostBreak = -1;
// Another program holds the file for a moment (a lease that is being
// broken): an open that gives this may be tried again shortly.
inline constexpr int kHostBusy = -2;
// The reader of a pipe that a standard stream or the screen writes has
// gone (a broken pipe): the DOS view decides whether that ends the run.
inline constexpr int kHostReaderGone = -3;

// The outcome of a host read or write: the bytes moved, and 0, kHostBreak or
// the DOS error code that stopped it.
struct HostTransfer {
  std::size_t count = 0;
  int error = 0;
};

// An open host file or stream.
class HostFile {
 public:
  virtual ~HostFile() = default;
  // Up to size bytes into buffer; a count of 0 with no error at the end.
  virtual HostTransfer Read(char* buffer, std::size_t size) = 0;
  // All of bytes, unless an error stops it first.
  virtual HostTransfer Write(std::string_view bytes) = 0;
  // 0 or a DOS error code. A standard stream stays open.
  virtual int Close() = 0;
  // The file behind it, when it is a regular file.
  virtual std::optional<FileIdentity> Identity() = 0;
  // A file written beside the one it replaces (Host::OpenReplace): once it
  // is closed, puts it in that one's place. 0 or a DOS error code. Nothing
  // to do for any other file.
  virtual int Commit() { return 0; }
};

// A host file opened to be read in blocks for its CRC: always a regular
// file. Each read names its offset. It is read and closed on the thread that
// opened it (a thread of StartThread may have descriptors of its own).
class HostBlockFile {
 public:
  virtual ~HostBlockFile() = default;
  // The file's size when it was opened.
  virtual std::uint64_t Size() const = 0;
  // The file that was opened; nullopt when the host cannot tell.
  virtual std::optional<FileIdentity> Identity() = 0;
  // As BlockFile::LooksCached.
  virtual bool LooksCached() { return false; }
  // Up to size bytes from offset into buffer; fewer only at the end of the
  // file. Never kHostBreak.
  virtual HostTransfer ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) = 0;
  // Another descriptor of this same open file, for the calling thread, which
  // may be any thread: whatever has become of the file's name since it was
  // opened (deleted, renamed, another file put in its place, its rights
  // taken away), the copy reads what this one reads. Its size is this one's.
  // Only while this one stays open: the thread that opened it closes it
  // once no other thread will ask for a copy. Never kHostBreak.
  virtual OpenResult<HostBlockFile> Duplicate() = 0;
  // 0 or a DOS error code.
  virtual int Close() = 0;
};

// Standard output when it is the terminal or console that the screen draws
// on: what is written there goes through the screen, glyphs and all, so no
// raw control byte of a report reaches the terminal and the screen's cursor
// follows what the report writes.
std::unique_ptr<HostFile> MakeScreenStream(Screen& screen);

// A drive of the DOS view.
struct Drive {
  char letter = 'C';      // upper case
  std::string host_root;  // host folder of the drive's root, "/" for C: on POSIX
  // The drive's current directory below its root in DOS form, "\" for the
  // root, "\LETTERS" for a folder. Empty: the host's working directory,
  // which must then lie on this drive.
  std::string current_dir;
};

struct HostDrives {
  std::vector<Drive> drives;
  char default_drive = 'C';
};

class Host {
 public:
  virtual ~Host() = default;

  // The program's command tail, whole.
  virtual std::string CommandTail() = 0;
  // The drives the host has, and the default one.
  virtual HostDrives Drives() = 0;
  // The working directory, as a path below the root of its drive with "\"
  // between components ("\home\ann\work"); empty when it cannot be told.
  virtual std::string WorkingDirectory() = 0;

  // Visits the entries of a folder ("." and ".." left out). 0 when the
  // folder was read to its end, else the DOS error code that stopped the
  // listing: 3 when there is no folder of that name (nothing there, or a
  // file on the way), 5 when it may not be read, 4 when no descriptor is
  // left, 162 when the disk fails. Entries visited before an error are not
  // the folder. A visit that throws ends the listing; the folder is closed
  // and the exception goes on to the caller.
  virtual int ListFolder(const std::string& folder, const FolderVisit& visit) = 0;
  // What a path is; with follow_links false, a link itself. Nothing when it
  // does not exist.
  virtual std::optional<HostFileStatus> Stat(const std::string& path, bool follow_links) = 0;

  // Opens a file to read as text, and refuses a folder (access denied). A
  // FIFO is waited for until it has a writer; a Ctrl-C ends the wait with
  // kHostBreak.
  virtual OpenResult<HostFile> OpenRead(const std::string& path) = 0;
  // Creates a file to write, or empties it when it exists. A FIFO is waited
  // for until it has a reader; a Ctrl-C ends the wait with kHostBreak.
  virtual OpenResult<HostFile> OpenCreate(const std::string& path) = 0;
  // Opens a file to write that takes the place of path only at Commit: a
  // file of its own beside the one that path names (through a link, the
  // file that the link names), under a name that is no DOS name, with that
  // file's mode, removed when it is destroyed uncommitted, and also when a
  // signal ends the process. An open that OpenCreate would refuse is
  // refused with its error. Where a file cannot be replaced so (not a
  // regular file, a file of several names, a folder that takes no new
  // file), the same as OpenCreate: written in place.
  virtual OpenResult<HostFile> OpenReplace(const std::string& path) = 0;
  // The process's standard streams; closing them leaves them open.
  virtual HostFile& StandardInput() = 0;
  // Whether the standard input is the keyboard of the console screen: the
  // terminal that the screen draws on and reads its keys from. It is then
  // read as the keyboard is, through the screen.
  virtual bool StandardInputIsKeyboard() { return false; }
  virtual HostFile& StandardOutput() = 0;
  // Whether the standard output is the console screen itself (a terminal or
  // a console), so that a report written there shows among the screen's
  // own lines.
  virtual bool StandardOutputIsScreen() { return false; }
  // The command line has said where the report goes, and whether it is the
  // standard output; nothing has stopped the run before. Until then a
  // screen that the host draws on standard output as a teletype holds what
  // it is given; when the report goes there, the teletype moves to the
  // standard error with all it held, so that standard output carries the
  // report and nothing else, even when the run stops before its report.
  virtual void ReportDestinationKnown(bool on_standard_output) = 0;

  // The value of an environment variable of the process; empty when it is
  // not set.
  virtual std::string EnvironmentVariable(std::string_view name) = 0;

  // Opens a file to read in blocks for its CRC. Never waits: another
  // program's passing hold on it is kHostBusy, and anything but a regular
  // file (a FIFO, a device, a folder) is error 2, since the file that the
  // search found is gone. Safe to call from any thread; the file may
  // be duplicated on any other.
  virtual OpenResult<HostBlockFile> OpenBlockFile(const std::string& path) = 0;

  // A program whose product's reader has gone: whether the host ends it
  // quietly (POSIX: SIGPIPE had its default action when the program
  // started; Windows: always), rather than with an input/output error; and
  // that quiet end, made once the screen is restored. Where the host has no
  // such end, EndForGoneReader returns the exit code to end with.
  virtual bool ReaderGoneEndsQuietly() = 0;
  virtual int EndForGoneReader() = 0;

  // Ctrl-C: whether one is pending (safe to ask from any thread), and
  // taking it.
  virtual bool BreakPending() = 0;
  virtual bool TakeBreak() = 0;

  // Threads that read files: how many processors this process may run on,
  // and a new thread that takes none of the host's signals or console
  // events, so that a Ctrl-C always reaches the program's own thread. Its
  // descriptors may be its own: what it opens, it closes.
  virtual unsigned ProcessorCount() = 0;
  virtual std::thread StartThread(std::function<void()> body) = 0;
  // The same, but sharing the program's descriptors: a file opened on the
  // program's thread may be read there.
  virtual std::thread StartSharingThread(std::function<void()> body) = 0;

  // The console screen and the system printer.
  virtual Screen& ConsoleScreen() = 0;
  virtual Printer& SystemPrinter() = 0;
};

// The host this program is built for.
struct HostOptions {
  std::vector<std::string> arguments;  // the words after the program's name
  Screen* screen = nullptr;            // not owned; null: the host's console
  Printer* printer = nullptr;          // not owned; null: the host's printer
  // Host files read and written as the standard streams; empty: the
  // process's own.
  std::string standard_input;
  std::string standard_output;
  // The command tail is the process's own command line as the system handed
  // it over, not the arguments: for a host whose programs get one raw line
  // (Windows), which splitting into words and joining them again would change.
  bool process_command_line = false;
};
std::unique_ptr<Host> MakeHost(HostOptions options);

// The host of this process, as main makes it from its arguments: the
// command tail is what follows the program's name (on a host whose programs
// get one raw line, that line as typed), and from now on a Ctrl-C raises
// the break flag, unless the program was started with it ignored. Called
// once, on the program's main thread.
std::unique_ptr<Host> MakeProcessHost(int argc, char** argv);

}  // namespace velt

#endif  // VELT_PLATFORM_HOST_H_
