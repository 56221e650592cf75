// The last verification file read while the folder is listed: whole runs on
// the test platform, each made with one thread (the file read at its step)
// and with four (read beside the listing), which must show the same.
#include "driver/list_load.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "base/dos_codes.h"
#include "driver/run_driver.h"
#include "support/proxy_platform.h"
#include "support/test_names.h"
#include "support/test_platform.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::ReadHostFile;
using testing::SetVariable;
using testing::TestPlatform;
using testing::WriteHostFile;

// The list CHK, as a disk gives it, except that its reading fails with a
// hardware failure after its first line when asked; the search may fail as
// well (with a code, or out of memory), and the helper thread may be
// refused.
struct Faults {
  bool list_fails = false;
  // A DOS error code that FindFirst returns in place of searching; 0 leaves the search to the
  // wrapped platform.
  int search_fails = 0;
  bool search_out_of_memory = false;
  // Makes StartHelper throw. The run must still succeed then: its case expects code 0 and all
  // three listed files shown.
  bool no_helper = false;
};

// Stands between RunProgram and the test platform, overriding just the three calls where a fault
// can be injected; with a default Faults, each of them forwards to the wrapped platform.
class FaultyListPlatform : public testing::ProxyPlatform {
 public:
  FaultyListPlatform(Platform& real, Faults faults) : ProxyPlatform(real), faults_(faults) {}
  OpenResult<TextChannel> OpenTextRead(std::string_view name) override {
    OpenResult<TextChannel> opened = ProxyPlatform::OpenTextRead(name);
    // An open that failed goes back as it is, so the wrapper below always has a channel to own.
    // The name is matched exactly as the command tails spell it, which leaves other text files
    // unharmed.
    if (!opened || name != "CHK" || !faults_.list_fails) return opened;
    return std::unique_ptr<TextChannel>(std::make_unique<FailingChannel>(std::move(opened.opened)));
  }
  int FindFirst(std::string_view pattern, std::uint8_t attributes, SearchRecord& record) override {
    // Tested before the code, so if a case set both search faults, the exception would win.
    if (faults_.search_out_of_memory) throw std::bad_alloc();
    if (faults_.search_fails == 0) return ProxyPlatform::FindFirst(pattern, attributes, record);
    // The record is emptied so that a failed search leaves no match from earlier use in it.
    record = {};
    return faults_.search_fails;
  }
  std::thread StartHelper(std::function<void()> body) override {
    // The same kind of exception that std::thread throws when the system cannot start a thread.
    if (faults_.no_helper)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return ProxyPlatform::StartHelper(std::move(body));
  }

 private:
  class FailingChannel : public TextChannel {
   public:
    explicit FailingChannel(std::unique_ptr<TextChannel> inner) : inner_(std::move(inner)) {}
    void Write(std::string_view text) override { inner_->Write(text); }
    bool Eof() override { return inner_->Eof(); }
    void ReadLn(std::string& line, std::size_t limit) override {
      // Counts calls from zero: the first finds 0 and reads a line, the second finds 1 and throws.
      // The failure thus comes once part of the list has already been taken in.
      if (lines_++ == 1) throw IoError{dos_error::kHardwareFailure, "CHK"};
      inner_->ReadLn(line, limit);
    }
    void Close() override { inner_->Close(); }

   private:
    std::unique_ptr<TextChannel> inner_;
    int lines_ = 0;
  };

  Faults faults_;
};

// What one run leaves behind, gathered so that two runs can be compared field by field.
struct Outcome {
  int code;
  std::vector<std::string> rows;
  std::string report;
};

// Builds a fresh test platform and the same files for each call, so nothing carries over between
// two runs but the thread count asked for.
Outcome RunWith(const char* threads, const std::string& tail, Faults faults) {
  SetVariable("VELT_THREADS", threads);
  TestPlatform test({tail});
  const fs::path work = test.CurrentFolder('C');
  WriteHostFile(work / "CHK",
                "  A       .TXT  31C3\r\n"
                "  B       .TXT  0000\r\n"
                "  C       .TXT  FFFF\r\n");
  WriteHostFile(work / "A.TXT", "123456789");
  WriteHostFile(work / "B.TXT", "");
  WriteHostFile(work / "C.TXT", "changed");
  WriteHostFile(work / "D.TXT", "unlisted");
  FaultyListPlatform platform(test.platform(), faults);
  // A braced list is evaluated from left to right, so the screen rows are taken after the run has
  // ended. Written as a function call's arguments, the order would not be certain.
  Outcome outcome{RunProgram(platform), test.screen().Rows(), {}};
  // Where the report could not be opened, there is no OUT and the report stays empty.
  if (fs::exists(work / "OUT")) outcome.report = ReadHostFile(work / "OUT");
  SetVariable("VELT_THREADS", "");
  return outcome;
}

TEST(ListLoadTest, ListReadBesideTheListingShowsWhatItsStepWould) {
  struct Case {
    const char* name;
    std::string tail;
    Faults faults;
    int code;
    std::string last_row;
  };
  // A.TXT, B.TXT and C.TXT are in the list and D.TXT is not, so a whole run ends its count at 3,
  // or at 4 with /A. In the failing cases the expected code is the one of the error that must win.
  const Case cases[] = {
      {"whole", "*.TXT/V=CHK/F=OUT", {}, 0, "3. C.TXT"},
      {"whole, all files", "*.TXT/V=CHK/A/F=OUT", {}, 0, "4. D.TXT"},
      {"no helper thread", "*.TXT/V=CHK/F=OUT", {.no_helper = true}, 0, "3. C.TXT"},
      {"list fails", "*.TXT/V=CHK/F=OUT", {.list_fails = true}, 162, "Runtime error 162 at CHK."},
      // The list's step came before the search and before the report's.
      {"list and search fail",
       "*.TXT/V=CHK/F=OUT",
       {.list_fails = true, .search_fails = dos_error::kAccessDenied},
       162,
       "Runtime error 162 at CHK."},
      {"list fails, search out of memory",
       "*.TXT/V=CHK/F=OUT",
       {.list_fails = true, .search_out_of_memory = true},
       162,
       "Runtime error 162 at CHK."},
      {"list fails, report refused",
       "*.TXT/V=CHK/F=NOSUCH\\OUT",
       {.list_fails = true},
       162,
       "Runtime error 162 at CHK."},
      {"search fails",
       "*.TXT/V=CHK/F=OUT",
       {.search_fails = dos_error::kAccessDenied},
       5,
       "Runtime error 005 at C:\\WORK."},
      {"report refused",
       "*.TXT/V=CHK/F=NOSUCH\\OUT",
       {},
       1,
       "Can't open output file NOSUCH\\OUT  Aborting..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome alone = RunWith("1", c.tail, c.faults);
    const Outcome beside = RunWith("4", c.tail, c.faults);
    EXPECT_EQ(beside.code, c.code);
    // Stops here on an empty screen, since back() on an empty vector is undefined.
    ASSERT_FALSE(beside.rows.empty());
    EXPECT_EQ(beside.rows.back(), c.last_row);
    // The literal values above are checked on the threaded run alone; equality with it holds the
    // single-threaded run to them too, and extends the comparison to every row and the whole
    // report.
    EXPECT_EQ(beside.code, alone.code);
    EXPECT_EQ(beside.rows, alone.rows);
    EXPECT_EQ(beside.report, alone.report);
  }
}

}  // namespace
}  // namespace velt
