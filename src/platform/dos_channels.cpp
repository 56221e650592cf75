/*
 * Carries DOS-style text input and output to the host's screen, keyboard, files and print jobs,
 * and turns their error codes into exceptions. Text written goes down through a channel to the
 * console, a print job or a host file, while reading pulls bytes from a ByteSource through a
 * TextReader. Channels keep the Console and HostFile they are given by reference, so both must
 * outlive their use. A break ends in StopForBreak, which throws RunStop; other failures throw
 * IoError with the channel's location, except a gone reader that the host lets end quietly.
 */
#include "platform/dos_channels.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/text_reader.h"

namespace velt {

namespace {

constexpr std::size_t kDiskBufferSize = 128;
constexpr std::string_view kConsoleName = "CON";

}  // namespace

// ---------------------------------------------------------------------------
// Console

void Console::CheckBreak() {
  if (host_.BreakPending()) StopForBreak();
}

// The break is taken before anything is shown, and "^C" goes straight to screen_: Write would
// check for a break first and could come back here. The fault of that last write is dropped, so it
// cannot replace the break as the reason for stopping.
void Console::StopForBreak() {
  host_.TakeBreak();
  screen_.Write("^C\r\n");
  screen_.TakeWriteFault();
  throw RunStop{exit_code::kBreak};
}

// Does not look at product_: WriteChecked also calls this for a host file whose reader has gone. A
// caller for which the screen is not the product must decide that beforehand, as CheckFault does.
void Console::StopForGoneReader(const std::string& location) {
  if (host_.ReaderGoneEndsQuietly()) throw ReaderGone{};
  throw IoError{dos_error::kDiskWriteError, location};
}

// Returns 0 for a gone reader and leaves the news in reader_gone_, which stays set. A caller that
// cares must test the flag as well as the result.
int Console::TakeScreenFault() {
  const int fault = screen_.TakeWriteFault();
  if (fault != kHostReaderGone) return fault;
  reader_gone_ = true;
  return 0;
}

// Because reader_gone_ stays set, a reader lost while the destination is unknown does not stop
// that write, but the first check after the product is known to be on screen does.
void Console::CheckFault() {
  const int code = TakeScreenFault();
  if (reader_gone_ && product_ == Product::kOnScreen) StopForGoneReader(std::string(kConsoleName));
  if (code != 0) throw IoError{code, std::string(kConsoleName)};
}

// Another screen error wins over a gone reader. A destination still unknown counts as the screen
// here, unlike in CheckFault, since no report has gone elsewhere.
int Console::TakeEndFault() {
  if (const int code = TakeScreenFault(); code != 0) return code;
  if (!reader_gone_) return 0;
  if (product_ != Product::kElsewhere && host_.ReaderGoneEndsQuietly()) {
    return exit_code::kReaderGone;
  }
  return dos_error::kDiskWriteError;
}

void Console::Write(std::string_view bytes) {
  CheckBreak();
  screen_.Write(bytes);
  CheckFault();
}

void Console::Clear() {
  CheckBreak();
  screen_.Clear();
  CheckFault();
}

void Console::MoveCursor(int column, int row) {
  CheckBreak();
  screen_.MoveCursor(column, row);
  CheckFault();
}

void Console::ClearToEndOfRow() {
  CheckBreak();
  screen_.ClearToEndOfRow();
  CheckFault();
}

char Console::ReadKey() {
  CheckBreak();
  char key = 0;
  // A break that arrives during the wait wins over the key, which is then discarded.
  if (!screen_.ReadKey(key) || host_.BreakPending()) StopForBreak();
  return key;
}

namespace {

// ---------------------------------------------------------------------------
// Host files, checked

void WriteChecked(HostFile& file, std::string_view bytes, const std::string& location,
                  Console& console) {
  HostTransfer done = file.Write(bytes);
  // These two host codes are sorted out before the general test, which would otherwise report them
  // as ordinary input/output errors.
  if (done.error == kHostBreak) console.StopForBreak();
  if (done.error == kHostReaderGone) console.StopForGoneReader(location);
  if (done.error != 0) throw IoError{done.error, location};
}

// A host file as the source of a reading channel. A Ctrl-C that interrupts a
// waiting read stops the run, so nothing waits forever.
class HostFileSource : public ByteSource {
 public:
  HostFileSource(HostFile& file, std::string location, Console& console)
      : file_(file), location_(std::move(location)), console_(console) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    HostTransfer done = file_.Read(buffer, size);
    if (done.error == kHostBreak) console_.StopForBreak();
    if (done.error != 0) throw IoError{done.error, location_};
    return done.count;
  }

 private:
  HostFile& file_;
  std::string location_;
  Console& console_;
};

// The keyboard as DOS reads it for a file: a line is edited as it is typed
// and handed on when Enter ends it. Backspace takes back the character
// before it, on the screen as in the line; Ctrl-Z ends the input, after
// what the line holds.
class KeyboardSource : public ByteSource {
 public:
  explicit KeyboardSource(Console& console) : console_(console) {}
  // Asks for typing only when the previous line is used up. "ab" and Enter make 4 bytes: a read of
  // size 3 gets "ab\r", the next gets "\n" without waiting. After Ctrl-Z, once line_ is empty,
  // each read returns 0.
  std::size_t Read(char* buffer, std::size_t size) override {
    if (line_.empty() && !ended_) TypeLine();
    const std::size_t count = std::min(size, line_.size());
    std::copy_n(line_.begin(), count, buffer);
    line_.erase(0, count);
    return count;
  }

 private:
  // Starts with line_ empty, so Backspace cannot reach text already handed on. Ctrl-Z is neither
  // echoed nor stored: "ab" and Ctrl-Z deliver 2 bytes with no line end.
  void TypeLine() {
    for (;;) {
      char key = console_.ReadKey();
      if (key == 26) {
        ended_ = true;
        return;
      }
      if (key == '\r' || key == '\n') {
        console_.Write("\r\n");
        line_ += "\r\n";
        return;
      }
      if (key == kBackspace) {
        if (!line_.empty()) {
          line_.pop_back();
          // Steps left, covers the character with a blank and steps left again.
          console_.Write("\b \b");
        }
        continue;
      }
      console_.Write(std::string_view(&key, 1));
      line_ += key;
    }
  }

  Console& console_;
  std::string line_;  // typed, not yet read
  bool ended_ = false;
};

// ---------------------------------------------------------------------------
// Text channels

// A channel that writes only.
class WritingChannel : public TextChannel {
 public:
  // Reading here raises no error; the channel looks like an empty file.
  bool Eof() override { return true; }
  void ReadLn(std::string& line, std::size_t) override { line.clear(); }
};

// A channel that reads only; writes to it are refused.
class ReadingChannel : public TextChannel {
 public:
  ReadingChannel(std::unique_ptr<ByteSource> source, std::string location)
      : source_(std::move(source)), reader_(*source_), location_(std::move(location)) {}
  void Write(std::string_view) override { throw IoError{dos_error::kAccessDenied, location_}; }
  bool Eof() override { return reader_.Eof(); }
  void ReadLn(std::string& line, std::size_t limit) override { reader_.ReadLn(line, limit); }
  void Close() override {}

 private:
  // Must stay declared before reader_, which is constructed on *source_; members are initialized
  // in declaration order.
  std::unique_ptr<ByteSource> source_;
  TextReader reader_;
  std::string location_;
};

class ScreenChannel : public WritingChannel {
 public:
  explicit ScreenChannel(Console& console) : console_(console) {}
  void Write(std::string_view text) override { console_.Write(text); }
  void Close() override {}

 private:
  Console& console_;
};

// Serves both directions, so NUL can be opened for reading or for writing.
class NullChannel : public TextChannel {
 public:
  void Write(std::string_view) override {}
  bool Eof() override { return true; }
  void ReadLn(std::string& line, std::size_t) override { line.clear(); }
  void Close() override {}
};

// A null job_ means closed: Write then throws, and another Close does nothing.
class PrinterChannel : public WritingChannel {
 public:
  PrinterChannel(std::unique_ptr<PrintJob> job, std::string location, Console& console)
      : job_(std::move(job)), location_(std::move(location)), console_(console) {}
  void Write(std::string_view text) override {
    if (!job_) throw IoError{dos_error::kFileNotOpen, location_};
    const int code = job_->Write(text);
    if (code == kHostBreak) console_.StopForBreak();
    if (code != 0) throw IoError{code, location_};
  }
  void Close() override {
    if (!job_) return;
    // Taken out of job_ first, so the channel counts as closed even if an exception follows, and
    // the job is destroyed on every way out.
    std::unique_ptr<PrintJob> job = std::move(job_);
    int code = job->Close();
    // A Ctrl-C while the spooler finished the job stops the run as a
    // Ctrl-C (the spooler may have failed from the same Ctrl-C).
    console_.CheckBreak();
    if (code != 0) throw IoError{code, location_};
  }

 private:
  std::unique_ptr<PrintJob> job_;
  std::string location_;
  Console& console_;
};

class HostWriteChannel : public WritingChannel {
 public:
  HostWriteChannel(std::unique_ptr<HostFile> owned, HostFile& file, WriteBuffering buffering,
                   std::string location, Console& console)
      : owned_(std::move(owned)),
        file_(&file),
        buffered_(buffering == WriteBuffering::kDiskBuffer),
        location_(std::move(location)),
        console_(console) {}
  void Write(std::string_view text) override {
    if (file_ == nullptr) throw IoError{dos_error::kFileNotOpen, location_};
    if (!buffered_) {
      // The buffered path has no such check; there a break shows up as the result of the host
      // write in Flush.
      console_.CheckBreak();
      WriteChecked(*file_, text, location_, console_);
      return;
    }
    // With 100 characters collected and 300 arriving, it takes 28, 128 and 128, flushing after
    // each, and keeps 16. The buffer is never full at the top of the loop, so each pass takes at
    // least one character.
    while (!text.empty()) {
      std::size_t take = std::min(kDiskBufferSize - buffer_.size(), text.size());
      buffer_.append(text.substr(0, take));
      text.remove_prefix(take);
      if (buffer_.size() == kDiskBufferSize) Flush();
    }
  }
  void Close() override {
    if (file_ == nullptr) return;
    // Must come before file_ is cleared, as Flush writes through it. If it throws, the channel
    // stays open, but with an empty buffer.
    Flush();
    HostFile* file = std::exchange(file_, nullptr);
    if (int code = file->Close()) throw IoError{code, location_};
  }
  // Closes first so that the collected text reaches the file before the commit; if Close throws,
  // nothing is committed. A second call does nothing, because owned_ has been moved out.
  void Commit() override {
    Close();
    if (!owned_) return;
    std::unique_ptr<HostFile> file = std::move(owned_);
    if (int code = file->Commit()) throw IoError{code, location_};
  }

 private:
  // Empties buffer_ before writing, so bytes of a failed write are not sent again by a later
  // Close. The clear is needed because a moved-from string has unspecified content.
  void Flush() {
    std::string bytes = std::move(buffer_);
    buffer_.clear();
    WriteChecked(*file_, bytes, location_, console_);
  }

  // Kept apart from file_ because Commit still needs the file after Close has set file_ to null.
  std::unique_ptr<HostFile> owned_;
  HostFile* file_;  // null once closed
  bool buffered_;
  std::string location_;
  Console& console_;
  std::string buffer_;
};

class HostReadChannel : public ReadingChannel {
 public:
  // location is copied for both uses: the order in which arguments are evaluated is unspecified,
  // so moving it in one could empty it for the other.
  HostReadChannel(std::unique_ptr<HostFile> owned, HostFile& file, std::string location,
                  Console& console)
      : ReadingChannel(std::make_unique<HostFileSource>(file, location, console), location),
        owned_(std::move(owned)),
        file_(&file) {}
  // Closes the file at most once and ignores the close result.
  void Close() override {
    if (HostFile* file = std::exchange(file_, nullptr)) file->Close();
  }

 private:
  // Destroyed before the base's source_, which still refers to the file, so a source must not use
  // the file in its destructor.
  std::unique_ptr<HostFile> owned_;
  HostFile* file_;
};

}  // namespace

std::unique_ptr<TextChannel> MakeScreenChannel(Console& console) {
  return std::make_unique<ScreenChannel>(console);
}

std::unique_ptr<TextChannel> MakeNullChannel() {
  return std::make_unique<NullChannel>();
}

// location is used only when a write to the keyboard is refused.
std::unique_ptr<TextChannel> MakeKeyboardChannel(Console& console, std::string location) {
  return std::make_unique<ReadingChannel>(std::make_unique<KeyboardSource>(console),
                                          std::move(location));
}

std::unique_ptr<TextChannel> MakePrinterChannel(std::unique_ptr<PrintJob> job, std::string location,
                                                Console& console) {
  return std::make_unique<PrinterChannel>(std::move(job), std::move(location), console);
}

// file is the object held by owned, or a stream that outlives the channel when owned is null.
// Moving the pointer does not move the file, so a reference taken beforehand stays valid.
std::unique_ptr<TextChannel> MakeHostWriteChannel(std::unique_ptr<HostFile> owned, HostFile& file,
                                                  WriteBuffering buffering, std::string location,
                                                  Console& console) {
  return std::make_unique<HostWriteChannel>(std::move(owned), file, buffering, std::move(location),
                                            console);
}

std::unique_ptr<TextChannel> MakeHostReadChannel(std::unique_ptr<HostFile> owned, HostFile& file,
                                                 std::string location, Console& console) {
  return std::make_unique<HostReadChannel>(std::move(owned), file, std::move(location), console);
}

}  // namespace velt
