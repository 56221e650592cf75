// The platform: every service of the operating system and the console that
// the program uses, seen the way a DOS program sees them.
//
// The rest of the program talks only to this interface. DosPlatform
// (dos_platform.h) provides it once for every host, over the host seam
// (host.h); tests build it with drives rooted in temporary folders, a screen
// model and a captured printer (tests/support/test_platform.h).
//
// The input/output check: a checked operation that fails does not return;
// it throws IoError (base/dos_codes.h), which unwinds to main.
#ifndef VELT_PLATFORM_PLATFORM_H_
#define VELT_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "base/dos_codes.h"
#include "base/text.h"

namespace velt {

// Attribute bits of a search record and of a search's attribute set.
namespace attribute {
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kHidden = 0x02;
inline constexpr std::uint8_t kSystem = 0x04;
inline constexpr std::uint8_t kVolumeLabel = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;
}  // namespace attribute

// How a directory search goes on; defined by the platform that started it.
class SearchState;

// The record of a directory search: the current match's DOS name. The run
// needs nothing else of a match, and a host folder, unlike a DOS directory,
// would have to be asked for attributes, time and size file by file.
//
// As a DOS search record does, it holds how far its search has come: a copy
// goes on from where the original stood, independently of it.
inline constexpr std::uint32_t kNotListed = ~std::uint32_t{0};

struct SearchRecord {
  Text<12> name;  // the match's DOS name, upper case
  // Where the match stood in its folder's listing (ListedName::number), or
  // kNotListed.
  std::uint32_t listed = kNotListed;
  std::shared_ptr<const SearchState> state;
  std::size_t position = 0;  // for the platform that started the search
};

// What an unchecked open gives: the opened object, or the DOS error code that
// kept it shut.
template <typename T>
struct OpenResult {
  std::unique_ptr<T> opened;
  int error = 0;  // 0 exactly when opened is set

  OpenResult() = default;
  template <typename U>
  OpenResult(std::unique_ptr<U> object) : opened(std::move(object)) {}  // NOLINT: a success
  static OpenResult Failed(int code) {
    OpenResult result;
    result.error = code;
    return result;
  }
  explicit operator bool() const { return opened != nullptr; }
};

// A text channel: a file, a device or the screen, written and read as text.
//
// A device (the screen, NUL, the printer, a standard stream) gets every
// write at once; a disk file collects 128 characters and writes them when
// the buffer is full and at Close. Destroying a channel without Close drops
// buffered text, as a stopped run does.
//
// Every operation is checked: it throws IoError on failure.
class TextChannel {
 public:
  virtual ~TextChannel() = default;

  // One write statement.
  virtual void Write(std::string_view text) = 0;
  void WriteChar(char c) { Write(std::string_view(&c, 1)); }
  // A write statement ending in a line end (13, 10).
  void WriteLn(std::string_view text = {});

  // True at the physical end of the input or before a character 26.
  virtual bool Eof() = 0;
  // Reads the next line into line: characters up to a carriage return, at
  // most limit of them; then skips the rest of the line and its line end (a
  // line feed right after the carriage return belongs to it). Reading stops
  // at the end of the input or at a character 26.
  virtual void ReadLn(std::string& line, std::size_t limit) = 0;

  // Writes what is buffered and closes. A standard stream stays open.
  virtual void Close() = 0;
  // A channel of OpenTextReplace: closes it, then puts the file written in
  // the place of the one it replaces. Nothing more for any other channel.
  virtual void Commit() { Close(); }
};

// Identifies a file on the host: two names of one file give equal ids. A
// volume and a file number on it (a device and an inode on POSIX, a volume
// serial and a file index on Windows).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file opened to be read in blocks for its CRC. Each read names its
// offset. It is read and closed on the thread that opened it: a worker
// thread may hold descriptors of its own (StartWorker). Another thread reads
// it through a duplicate of its own.
class BlockFile {
 public:
  virtual ~BlockFile() = default;
  // The file's size when it was opened.
  virtual std::uint64_t Size() const = 0;
  // The host file that was opened; nullopt when the host cannot tell.
  virtual std::optional<FileIdentity> Identity() = 0;
  // Whether the file looks held in the host's cache, so that reading it
  // waits for no disk: a cheap look at a few places, never a read that
  // waits. False when the host cannot tell.
  virtual bool LooksCached() { return false; }
  // Up to size bytes from offset into buffer; fewer only at the end of the
  // file. Checked.
  virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) = 0;
  // Another BlockFile of this same open file, for the thread that calls it,
  // which may be any thread: it reads what this one reads, whatever has
  // become of the file's name since the open, and has its size. Only while
  // this one stays open; its opener closes it once no thread will ask for
  // another duplicate. Checked.
  virtual std::unique_ptr<BlockFile> Duplicate() = 0;
  // Checked.
  virtual void Close() = 0;
};

// An existing file named for reading in blocks: its name was resolved on
// the thread that asked for it, and it may be opened on any other.
class BlockFileName {
 public:
  virtual ~BlockFileName() = default;
  // Opens the file. Checked. A file that another program holds for a moment
  // is tried again until it opens, or until stop is requested or a
  // Ctrl-Break is pending: then the result is null.
  virtual std::unique_ptr<BlockFile> Open(const std::stop_token& stop = {}) = 0;
};

// A name of a folder being listed that can be a match of the search (a DOS
// name that the mask matches), as the host lists it. Every spelling of a
// DOS name is one: which of them the search finds is known only at its end,
// from the match's SearchRecord::listed.
struct ListedName {
  std::uint32_t number = 0;  // counted from 0 over the names handed on
  std::string_view dos_name;
  std::string_view host_name;  // spelled as the folder holds it
  bool regular = false;        // the host lists it as a regular file
};

// The folder that a directory search lists, as it lists it: a name that it
// has listed opens from any thread, even before the search knows its
// matches.
class ListedFolder {
 public:
  virtual ~ListedFolder() = default;
  // The file of the host spelling host_name in the folder, opened as the
  // search's match of that spelling would be; its errors name location.
  virtual std::unique_ptr<BlockFileName> Locate(std::string_view host_name,
                                                std::string_view location) const = 0;
};

// Hears of the names of a folder being listed, on a thread of the listing.
using ListingWatch =
    std::function<void(const std::shared_ptr<const ListedFolder>& folder, const ListedName& name)>;

class Platform {
 public:
  virtual ~Platform() = default;

  // The command tail: the arguments joined with single blanks, whole.
  virtual std::string CommandTail() const = 0;

  // The current directory of drive n (0 the default drive, 1 drive A, ...):
  // the letter, ":\" and the path, whole, ending in a backslash only at a
  // root. A control character of a host folder name stands there as it is
  // (lookups need the real name); texts that show it write "?". For a drive the system lacks: the
  // character of code n+64 (modulo 256) and ":\".
  virtual std::string CurrentDirectory(std::uint8_t drive) = 0;

  // Directory search. FindFirst takes a DOS pattern (drive, directory, mask)
  // and an attribute set; FindNext goes on from the record. Each returns 0
  // when the record holds a match, otherwise a DOS error code: 18 for no
  // more files, 3 or 15 when the folder or its drive is not there, and the
  // host's error when a folder on the way is there but cannot be read (5
  // access denied, 4 no descriptor left, ...). With attribute set 7 only
  // regular files are found. Never checked: the caller tells an empty
  // search from a failed one.
  virtual int FindFirst(std::string_view pattern, std::uint8_t attributes,
                        SearchRecord& record) = 0;
  virtual int FindNext(SearchRecord& record) = 0;
  // The next FindFirst hands the names of the folder that it lists to
  // watch as the host lists them, and lets watch go before it returns. A
  // platform that cannot hands it nothing.
  virtual void WatchNextListing(ListingWatch watch) { static_cast<void>(watch); }

  // Console. Columns and rows count from 1. Every screen write notices a
  // pending Ctrl-Break first: it shows "^C" and a line end and throws
  // RunStop{255}.
  virtual void ClearScreen() = 0;
  virtual int CursorRow() = 0;
  virtual void GotoXY(int column, int row) = 0;
  virtual void ClearToEndOfLine() = 0;
  // Waits for one key, without echo, and returns it. Ctrl-Break while
  // waiting stops the run as above.
  virtual char ReadKey() = 0;

  // A text channel bound directly to the screen (console_file, screen_output,
  // a report on "CON:").
  virtual std::unique_ptr<TextChannel> OpenScreen() = 0;

  // Opening by name, unchecked: the channel, or the DOS error code. The name
  // is a DOS name: a path on a drive, a device (CON, NUL, PRN, LPT1-3; AUX
  // and COM1-4 cannot be opened), or the empty name for the process's
  // standard input or output.
  virtual OpenResult<TextChannel> OpenTextRead(std::string_view name) = 0;
  // Creates the file, or empties it when it exists.
  virtual OpenResult<TextChannel> OpenTextWrite(std::string_view name) = 0;
  // As OpenTextWrite, except that a disk file that exists stays as it was
  // until Commit: what the channel writes goes to a file beside it, which no
  // directory search shows and which takes its place at Commit. A channel
  // destroyed without Commit leaves the old file and removes the new one;
  // a new name is made only at Commit. Where a file cannot be replaced so
  // (a device, the standard output, a file of several names, a folder that
  // takes no new file), the file is written in place, as OpenTextWrite does.
  virtual OpenResult<TextChannel> OpenTextReplace(std::string_view name) = 0;

  // Tells where the report goes, as soon as the command line has said it
  // and before anything can stop the run: the name it is written to, "CON:"
  // for the screen, empty for the process's standard output. When it is the
  // standard output, the screen keeps off it from then on. Unless it is the
  // screen, the screen no longer carries the run's product.
  virtual void ReportDestinationKnown(std::string_view report_name) = 0;
  // Whether the process's standard output is the screen (a terminal or a
  // console): a report there is part of what the screen shows.
  virtual bool StandardOutputIsScreen() = 0;

  // The value of an environment variable; empty when it is not set.
  virtual std::string EnvironmentVariable(std::string_view name) = 0;

  // Names an existing file for reading in blocks, resolving its name now.
  // Checked: a name that finds no file stops the run.
  virtual std::unique_ptr<BlockFileName> LocateBlockFile(std::string_view path) = 0;
  // The same, into name, which may hold a name that this platform located
  // before and nobody opens any more: where the platform can, it names the
  // file with that one again, which spares a walk an allocation per file.
  virtual void LocateBlockFileInto(std::string_view path, std::unique_ptr<BlockFileName>& name) {
    name = LocateBlockFile(path);
  }

  // Ctrl-Break: whether one is pending (any thread may ask), and noticing it
  // as every screen write does.
  virtual bool BreakPending() = 0;
  virtual void CheckBreak() = 0;

  // Threads that open and read files while the run goes on: how many
  // processors the program may use, and a new thread that Ctrl-Break never
  // interrupts (this thread notices it) and that may have a table of open
  // files of its own, so that its opens and closes do not wait for this
  // thread's. The platform's calls stay on this thread, except the opening
  // of a block file's name, which any thread may make, and the block file's
  // own, on the thread that opened it.
  virtual unsigned ProcessorCount() = 0;
  virtual std::thread StartWorker(std::function<void()> body) = 0;
  // A new thread that Ctrl-Break never interrupts either, sharing this
  // thread's open files: a text channel opened here on a disk file
  // (IsDiskFile) may be read and closed there, while this thread goes on
  // with the other calls.
  virtual std::thread StartHelper(std::function<void()> body) = 0;
  // Whether a DOS name names a file on a disk (no device, pipe or FIFO):
  // reading it never waits for anyone, nor for a Ctrl-Break.
  virtual bool IsDiskFile(std::string_view name) = 0;

  // The host file that a DOS name opens, when it names an existing file; for
  // the empty name, the file redirected into the standard input.
  virtual std::optional<FileIdentity> IdentifyFile(std::string_view name) = 0;

  // Writes at once what the screen still gathers; the DOS error code of a
  // write that the host refused since the last check, or 0. Used at the end
  // of the run, so that no failed screen write goes unnoticed. A screen
  // whose reader went away while it did not carry the product is such a
  // write (101); exit_code::kReaderGone tells that the reader of a screen
  // that carried the product has gone, where the run then ends quietly.
  virtual int FlushScreen() noexcept = 0;

  // Writes "Runtime error NNN at LOCATION." and a line end on the screen.
  // Used by main on the way out; never throws.
  virtual void ReportRuntimeError(int code, std::string_view location) noexcept = 0;
};

}  // namespace velt

#endif  // VELT_PLATFORM_PLATFORM_H_
