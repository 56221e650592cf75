// Whole runs over folders whose files are read while the host still lists
// them: what the run shows, reports and stops on is what it would be had
// every file been read at its turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/dos_codes.h"
#include "driver/run_driver.h"
#include "platform/dos_platform.h"
#include "support/proxy_host.h"
#include "support/proxy_platform.h"
#include "support/reference_crc.h"
#include "support/test_names.h"
#include "support/test_platform.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::ReadHostFile;
using testing::SetVariable;
using testing::TestPlatform;
using testing::WriteHostFile;

// More names than the readers are handed at once, so that they start while
// the folder is listed.
constexpr int kFiles = 300;

std::string FileName(int i) {
  std::string digits = std::to_string(i);
  return "F" + std::string(4 - digits.size(), '0') + digits + ".TXT";
}

std::string Contents(int i) {
  return "file " + std::to_string(i);
}

void WriteFiles(const fs::path& folder) {
  for (int i = 0; i < kFiles; ++i) WriteHostFile(folder / FileName(i), Contents(i));
}

std::string ReportLine(const std::string& name, std::string_view contents) {
  char crc[5];
  std::snprintf(crc, sizeof crc, "%04X", testing::BitwiseCrc(0, contents));
  const std::size_t dot = name.find('.');
  std::string column = name.substr(0, dot);
  column.resize(8, ' ');
  column += name.substr(dot);
  column.resize(12, ' ');
  return "  " + column + "  " + crc;
}

// A host that counts the files opened, and may fail one file's open, end
// its listing of the searched folder with an error after some names, or
// take a Ctrl-Break halfway through that listing.
class FaultyHost : public testing::ProxyHost {
 public:
  struct Faults {
    std::string failing_name = {};  // its open fails with access denied
    int names_before_error = -1;
    bool break_halfway = false;
  };
  FaultyHost(Host& real, Faults faults) : ProxyHost(real), faults_(std::move(faults)) {}

  int ListFolder(const std::string& folder, const FolderVisit& visit) override {
    // The searched folder; the report and the list are in the root.
    if (!folder.ends_with("WORK")) return ProxyHost::ListFolder(folder, visit);
    int listed = 0;
    bool failed = false;
    const int code = ProxyHost::ListFolder(folder, [&](std::string_view name, HostFileType type) {
      if (failed) return;
      if (listed == faults_.names_before_error) {
        failed = true;
        return;
      }
      ++listed;
      if (faults_.break_halfway && listed == kFiles / 2) broken_ = true;
      visit(name, type);
    });
    return failed ? dos_error::kHardwareFailure : code;
  }
  OpenResult<HostBlockFile> OpenBlockFile(const std::string& path) override {
    {
      std::lock_guard lock(mutex_);
      opened_.push_back(fs::path(path).filename().string());
    }
    if (!faults_.failing_name.empty() && path.ends_with(faults_.failing_name)) {
      return OpenResult<HostBlockFile>::Failed(dos_error::kAccessDenied);
    }
    return ProxyHost::OpenBlockFile(path);
  }
  bool BreakPending() override { return broken_ || ProxyHost::BreakPending(); }
  bool TakeBreak() override { return broken_.exchange(false) || ProxyHost::TakeBreak(); }

  std::vector<std::string> Opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  const Faults faults_;
  std::atomic<bool> broken_ = false;
  std::mutex mutex_;
  std::vector<std::string> opened_;
};

// A search that, once the folder is listed, waits a moment (at most a few
// seconds) for the files that the readers of the listing were handed: in a
// small folder, the listing would otherwise end before they are at work.
class WaitingSearchPlatform : public testing::ProxyPlatform {
 public:
  WaitingSearchPlatform(Platform& inner, FaultyHost& host, std::size_t opens_awaited)
      : ProxyPlatform(inner), host_(host), opens_awaited_(opens_awaited) {}
  int FindFirst(std::string_view pattern, std::uint8_t attributes, SearchRecord& record) override {
    const int found = ProxyPlatform::FindFirst(pattern, attributes, record);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (host_.Opened().size() < opens_awaited_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    opened_before_walk_ = host_.Opened().size();
    return found;
  }
  std::size_t OpenedBeforeWalk() const { return opened_before_walk_; }

 private:
  FaultyHost& host_;
  const std::size_t opens_awaited_;
  std::size_t opened_before_walk_ = 0;
};

struct WholeRun {
  int exit_code;
  std::vector<std::string> rows;
  std::string report;
  std::size_t opened_before_walk;
  std::vector<std::string> opened;
};

WholeRun RunOver(const std::string& threads, const std::string& tail, std::size_t opens_awaited,
                 FaultyHost::Faults faults = {},
                 const std::function<void(const fs::path&)>& prepare = WriteFiles) {
  SetVariable("VELT_THREADS", threads);
  TestPlatform test({tail});
  const fs::path work = test.CurrentFolder('C');
  prepare(work);
  FaultyHost host(test.host(), std::move(faults));
  DosPlatform dos_platform(host, {{Drive{'C', test.DriveRoot('C').string(), "\\WORK"}}, 'C'});
  WaitingSearchPlatform platform(dos_platform, host, opens_awaited);
  WholeRun run;
  run.exit_code = RunProgram(platform);
  SetVariable("VELT_THREADS", "");
  run.rows = test.screen().Rows();
  const fs::path report = test.DriveRoot('C') / "OUT";
  run.report = fs::exists(report) ? ReadHostFile(report) : "";
  run.opened_before_walk = platform.OpenedBeforeWalk();
  run.opened = host.Opened();
  return run;
}

// The readers are woken for the names of the listing, and the files they
// read are not read again; the report is the one of every file read in turn.
TEST(ReadingWhileListingTest, ReadsTheFilesWhileTheFolderIsListed) {
  for (const char* threads : {"2", "8"}) {
    SCOPED_TRACE(threads);
    const WholeRun run = RunOver(threads, "*.TXT/F=C:\\OUT", 64);
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_GE(run.opened_before_walk, 64u);
    EXPECT_EQ(run.opened.size(), std::size_t{kFiles});
    EXPECT_EQ(std::set<std::string>(run.opened.begin(), run.opened.end()).size(),
              std::size_t{kFiles});
    EXPECT_EQ(run.rows.back(), std::to_string(kFiles) + ". " + FileName(kFiles - 1));
    for (int i : {0, 1, kFiles / 2, kFiles - 1}) {
      EXPECT_NE(run.report.find(ReportLine(FileName(i), Contents(i)) + "\r\n"), std::string::npos);
    }
  }
}

// A file that fails, read long before the walk comes to it, stops the run
// at its turn: the files before it are shown, none after it.
TEST(ReadingWhileListingTest, FileThatFailsEarlyStopsTheRunAtItsTurn) {
  for (const char* threads : {"2", "8"}) {
    SCOPED_TRACE(threads);
    const std::string failing = FileName(200);
    const WholeRun run = RunOver(threads, "*.TXT/F=C:\\OUT", kFiles - 64, {failing});
    EXPECT_EQ(run.exit_code, dos_error::kAccessDenied);
    ASSERT_GE(run.rows.size(), 2u);
    EXPECT_EQ(run.rows.back(), "Runtime error 005 at " + failing + ".");
    EXPECT_EQ(run.rows[run.rows.size() - 2], "201. " + failing);
    EXPECT_EQ(run.report, "");
  }
}

// A listing that fails partway stops the run with the folder's error,
// whatever was read of it.
TEST(ReadingWhileListingTest, ListingThatFailsPartwayStopsWithItsError) {
  const WholeRun run = RunOver("8", "*.TXT/F=C:\\OUT", 0, {"", 200});
  EXPECT_EQ(run.exit_code, dos_error::kHardwareFailure);
  EXPECT_EQ(run.rows.back(), "Runtime error 162 at C:\\WORK.");
  EXPECT_EQ(run.report, "");
}

// A Ctrl-Break while the folder is listed stops the run before its first
// file is shown.
TEST(ReadingWhileListingTest, CtrlBreakDuringTheListingStopsTheRun) {
  const WholeRun run = RunOver("8", "*.TXT/F=C:\\OUT", 0, {"", -1, true});
  EXPECT_EQ(run.exit_code, exit_code::kBreak);
  EXPECT_EQ(run.rows.back(), "^C");
  EXPECT_EQ(run.report, "");
}

// A verification without /A reads only what its list names.
TEST(ReadingWhileListingTest, VerificationReadsOnlyTheListedFiles) {
  const std::string listed = FileName(150);
  const WholeRun run = RunOver("8", "*.TXT/V=C:\\CHK/F=C:\\OUT", 0, {}, [&](const fs::path& work) {
    WriteFiles(work);
    WriteHostFile(work.parent_path() / "CHK", ReportLine(listed, Contents(150)) + "\r\n");
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.opened, std::vector<std::string>{listed});
  EXPECT_EQ(run.rows.back(), "1. " + listed);
}

#ifndef _WIN32
// Host names that upper-case alike: the one that the search finds is the
// one whose CRC is listed, though the others were listed, and maybe read,
// beside it.
TEST(ReadingWhileListingTest, CaseTwinsListTheSpellingThatTheSearchFinds) {
  const WholeRun run = RunOver("8", "*.TXT/F=C:\\OUT", 192, {}, [](const fs::path& work) {
    WriteFiles(work);
    WriteHostFile(work / "f0010.txt", "lower case");
    WriteHostFile(work / "g.Txt", "mixed");
    WriteHostFile(work / "G.tXT", "mixed the other way");
  });
  ASSERT_EQ(run.exit_code, 0);
  // The name spelled as the search asks for it.
  EXPECT_NE(run.report.find(ReportLine(FileName(10), Contents(10)) + "\r\n"), std::string::npos);
  // No such spelling: the first in byte order.
  EXPECT_NE(run.report.find(ReportLine("G.TXT", "mixed the other way") + "\r\n"),
            std::string::npos);
}
#endif

}  // namespace
}  // namespace velt
