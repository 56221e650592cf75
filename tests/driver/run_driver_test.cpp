// Whole runs of the program: in-process on the test platform, where drives
// other than C: are needed, and as the real binary where the host matters.
#include "driver/run_driver.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dos_codes.h"
#include "platform/dos_platform.h"
#include "platform/host.h"
#include "support/proxy_host.h"
#include "support/proxy_platform.h"
#include "support/test_names.h"
#include "support/test_platform.h"

namespace velt {
namespace {

using testing::SetVariable;

namespace fs = std::filesystem;
using testing::ReadHostFile;
using testing::RunVeltBinary;
using testing::TempDir;
using testing::TestPlatform;
using testing::WriteHostFile;

TEST(RunDriverTest, WorkedExampleWritesScreenAndListing) {
  TestPlatform test({"*.TXT/F=LIST"});
  WriteHostFile(test.CurrentFolder('C') / "NOTE.TXT", "123456789");
  WriteHostFile(test.CurrentFolder('C') / "EMPTY.TXT", "");

  EXPECT_EQ(test.Run(), 0);

  std::vector<std::string> rows = test.screen().Rows();
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(rows[0], "VELT - Fast file CRC calculator  v. 2.01");
  EXPECT_FALSE(rows[1].empty());
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], "Calculating...");
  EXPECT_EQ(rows[4], "");
  EXPECT_EQ(rows[5], "In directory C:\\WORK");
  // Matches come in name order; the second progress text overwrote the first.
  EXPECT_EQ(rows[6], "2. NOTE.TXT");
  EXPECT_EQ(test.screen().CursorRow(), 7);
  EXPECT_EQ(test.screen().CursorColumn(), 12);

  EXPECT_EQ(ReadHostFile(test.CurrentFolder('C') / "LIST"),
            "\r\n"
            "In directory C:\\WORK\r\n"
            "  File Name     CRC \r\n"
            "  ------------  ----\r\n"
            "  EMPTY   .TXT  0000\r\n"
            "  NOTE    .TXT  31C3\r\n");
}

TEST(RunDriverTest, ReportOnTheScreenShowsTheDirectoryLineOnce) {
  TestPlatform test({"*.TXT"});
  WriteHostFile(test.CurrentFolder('C') / "NOTE.TXT", "123456789");
  EXPECT_EQ(test.Run(), 0);
  // The report cleared the screen; only the report stands on it.
  EXPECT_EQ(test.screen().Rows(),
            (std::vector<std::string>{"  File Name     CRC", "  ------------  ----",
                                      "  NOTE    .TXT  31C3"}));
  EXPECT_EQ(test.screen().written.find("In directory C:\\WORK"),
            test.screen().written.rfind("In directory C:\\WORK"));
}

struct PathCase {
  std::string typed;
  std::string file;  // relative to the test platform's root of drive `drive`
  char drive;
  std::string directory_line;
};

TEST(RunDriverTest, ResolvesTheSpecificationAgainstEachDrivesCurrentDirectory) {
  const PathCase cases[] = {
      {"*.TXT", "WORK/X.TXT", 'C', "C:\\WORK"},
      {"a:*.txt", "LETTERS/X.TXT", 'A', "A:\\LETTERS\\"},
      {"A:OLD\\*.*", "LETTERS/OLD/X.TXT", 'A', "A:\\LETTERS\\OLD\\"},
      {"d:*.*", "X.TXT", 'D', "D:\\"},
      {"b:\\foo\\*.*", "FOO/X.TXT", 'B', "B:\\FOO\\"},
      {"sub\\x*.*", "WORK/SUB/X.TXT", 'C', "SUB\\"},
      {"\\*.TXT", "X.TXT", 'C', "\\"},
      {"ZA:*.*", "LETTERS/X.TXT", 'A', "A:\\LETTERS\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TestPlatform test({c.typed + "/F=C:\\OUT.LST"});
    WriteHostFile(test.DriveRoot(c.drive) / c.file, "123456789");
    ASSERT_EQ(test.Run(), 0);
    std::string report = ReadHostFile(test.DriveRoot('C') / "OUT.LST");
    EXPECT_NE(report.find("\r\nIn directory " + c.directory_line + "\r\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("  X       .TXT  31C3\r\n"), std::string::npos) << report;
  }
}

TEST(RunDriverTest, SpecificationsThatFindNothingEndWithNoFiles) {
  for (std::string typed : {"*.NONE", "A:", "C:\\", "XY:*.*", "9:*.*", "NOSUCH\\*.*"}) {
    SCOPED_TRACE(typed);
    TestPlatform test({typed + "/F=LIST"});
    WriteHostFile(test.CurrentFolder('C') / "X.TXT", "x");
    EXPECT_EQ(test.Run(), 0);
    EXPECT_EQ(test.screen().Rows().back(), "No files...");
    // The report destination was opened and is left empty.
    EXPECT_EQ(ReadHostFile(test.CurrentFolder('C') / "LIST"), "");
  }
}

// The test platform, except that the search's start fails with a chosen
// code, as a host whose folder cannot be read makes it fail.
class FailingSearchPlatform : public testing::ProxyPlatform {
 public:
  FailingSearchPlatform(Platform& real, int code) : ProxyPlatform(real), code_(code) {}
  int FindFirst(std::string_view, std::uint8_t, SearchRecord& record) override {
    record = {};
    return code_;
  }

 private:
  int code_;
};

// Only a folder or a drive that is not there, and a mask that matches
// nothing, find "No files..."; a folder that is there but cannot be read
// stops the run with the error at the folder, named as the directory line
// names it.
TEST(RunDriverTest, SearchThatCannotReadItsFolderStopsWithItsError) {
  struct Case {
    std::string typed;
    int code;
    std::string last_row;
  };
  const Case cases[] = {
      {"*.NONE", dos_error::kNoMoreFiles, "No files..."},
      {"*.NONE", dos_error::kFileNotFound, "No files..."},
      {"NOSUCH\\*.*", dos_error::kPathNotFound, "No files..."},
      {"Q:\\*.*", dos_error::kInvalidDrive, "No files..."},
      {"A:*.*", dos_error::kDriveNotReady, "No files..."},
      {"*.TXT", dos_error::kAccessDenied, "Runtime error 005 at C:\\WORK."},
      {"*.TXT", dos_error::kTooManyOpenFiles, "Runtime error 004 at C:\\WORK."},
      {"A:OLD\\*.*", dos_error::kHardwareFailure, "Runtime error 162 at A:\\LETTERS\\OLD."},
      {"b:\\foo\\*.*", dos_error::kAccessDenied, "Runtime error 005 at B:\\FOO."},
      {"sub\\*.*", dos_error::kAccessDenied, "Runtime error 005 at SUB."},
      {"\\*.*", dos_error::kAccessDenied, "Runtime error 005 at \\."},
      {"d:*.*", dos_error::kAccessDenied, "Runtime error 005 at D:\\."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + " " + std::to_string(c.code));
    TestPlatform test({c.typed + "/F=C:\\LIST"});
    FailingSearchPlatform platform(test.platform(), c.code);
    const bool nothing_found = c.last_row == "No files...";
    EXPECT_EQ(RunProgram(platform), nothing_found ? 0 : c.code);
    EXPECT_EQ(test.screen().Rows().back(), c.last_row);
    EXPECT_EQ(ReadHostFile(test.DriveRoot('C') / "LIST"), "");
  }
}

// A file system that fails on purpose: its folder lists a name without
// telling what it is, and asking that name for its attributes, or opening
// it, fails as a disk does.
class UnreadableAttributesHost : public testing::ProxyHost {
 public:
  UnreadableAttributesHost(Host& real, std::string name)
      : ProxyHost(real), name_(std::move(name)) {}
  int ListFolder(const std::string& folder, const FolderVisit& visit) override {
    return ProxyHost::ListFolder(folder, [&](std::string_view name, HostFileType type) {
      visit(name, name == name_ ? HostFileType::kUnknown : type);
    });
  }
  std::optional<HostFileStatus> Stat(const std::string& path, bool follow_links) override {
    if (Names(path)) return std::nullopt;
    return ProxyHost::Stat(path, follow_links);
  }
  OpenResult<HostBlockFile> OpenBlockFile(const std::string& path) override {
    if (Names(path)) return OpenResult<HostBlockFile>::Failed(dos_error::kHardwareFailure);
    return ProxyHost::OpenBlockFile(path);
  }

 private:
  bool Names(std::string_view path) const { return path.ends_with("/" + name_) || path == name_; }
  std::string name_;
};

// A name whose attributes cannot be read is no file left out: at its turn,
// the run stops with the disk's error, as a read error stops it.
TEST(RunDriverTest, NameWhoseAttributesCannotBeReadStopsTheRunAtItsTurn) {
  for (const char* arguments : {"*.TXT/F=OUT", "*.TXT/V=CHK/F=OUT"}) {
    SCOPED_TRACE(arguments);
    TestPlatform test({arguments});
    const fs::path work = test.CurrentFolder('C');
    WriteHostFile(work / "CHK",
                  "  A       .TXT  0000\r\n  B       .TXT  0000\r\n"
                  "  C       .TXT  0000\r\n");
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) WriteHostFile(work / name, "");
    UnreadableAttributesHost host(test.host(), "B.TXT");
    DosPlatform platform(host, {{Drive{'C', test.DriveRoot('C').string(), "\\WORK"}}, 'C'});
    EXPECT_EQ(RunProgram(platform), dos_error::kHardwareFailure);
    const std::vector<std::string> rows = test.screen().Rows();
    const auto error = std::find(rows.begin(), rows.end(), "Runtime error 162 at B.TXT.");
    ASSERT_NE(error, rows.end()) << ::testing::PrintToString(rows);
    EXPECT_EQ(*(error - 1), "2. B.TXT");
    EXPECT_EQ(ReadHostFile(work / "OUT"), "");
  }
}

// A host that ends a run quietly, or not, when the reader of its product
// has gone.
class ReaderGoneHost : public testing::ProxyHost {
 public:
  ReaderGoneHost(Host& real, bool quietly) : ProxyHost(real), quietly_(quietly) {}
  bool ReaderGoneEndsQuietly() override { return quietly_; }

 private:
  bool quietly_;
};

struct GoneScreenCase {
  std::string tail;
  bool quietly;
  int exit_code;
  bool report_whole;  // in OUT
};

// A screen whose pipe has lost its reader from the start: where it carries
// the report, the run ends at once, quietly where the host ends a run so;
// where the report goes elsewhere, the run writes its whole report, then
// ends with 101.
TEST(RunDriverTest, ScreenWhoseReaderHasGoneEndsTheRunByWhatItCarries) {
  const GoneScreenCase cases[] = {
      {"*.TXT", true, exit_code::kReaderGone, false},
      {"*.TXT/F=CON", true, exit_code::kReaderGone, false},
      {"*.TXT", false, dos_error::kDiskWriteError, false},
      {"*.TXT/F=OUT", true, dos_error::kDiskWriteError, true},
      {"*.TXT/F=OUT", false, dos_error::kDiskWriteError, true},
      {"*.TXT/F=NUL", true, dos_error::kDiskWriteError, false},
  };
  for (const GoneScreenCase& c : cases) {
    SCOPED_TRACE(c.tail + (c.quietly ? " quietly" : ""));
    TestPlatform test({c.tail});
    const fs::path work = test.CurrentFolder('C');
    WriteHostFile(work / "A.TXT", "abc");
    test.screen().refuse_writes_with = kHostReaderGone;
    ReaderGoneHost host(test.host(), c.quietly);
    DosPlatform platform(host, {{Drive{'C', test.DriveRoot('C').string(), "\\WORK"}}, 'C'});
    EXPECT_EQ(RunProgram(platform), c.exit_code);
    if (c.report_whole) {
      EXPECT_NE(ReadHostFile(work / "OUT").find("  A       .TXT  9DD6\r\n"), std::string::npos);
    }
  }
}

TEST(RunDriverTest, VerifyModeSkipsUnlistedFilesUnlessAllAreAsked) {
  for (bool all : {false, true}) {
    TestPlatform test({std::string("*.TXT/V=CHK/F=OUT") + (all ? "/A" : "")});
    fs::path work = test.CurrentFolder('C');
    WriteHostFile(work / "CHK", "  LISTED  .TXT  31C3\r\n");
    WriteHostFile(work / "LISTED.TXT", "123456789");
    WriteHostFile(work / "OTHER.TXT", "");
    ASSERT_EQ(test.Run(), 0);
    std::string report = ReadHostFile(work / "OUT");
    EXPECT_NE(report.find("  LISTED  .TXT  31C3  31C3  Comparison OK\r\n"), std::string::npos);
    EXPECT_EQ(report.find("OTHER") != std::string::npos, all) << report;
    EXPECT_EQ(test.screen().Rows().back(), all ? "2. OTHER.TXT" : "1. LISTED.TXT");
  }
}

// A match that the verification passes over hands its CRC to no other: with
// any number of threads reading ahead, every listed file that follows an
// unlisted one is compared with its own CRC.
TEST(RunDriverTest, VerifyModeComparesEachListedFileWithItsOwnCrc) {
  for (const char* threads : {"1", "2", "8"}) {
    SetVariable("VELT_THREADS", threads);
    TestPlatform test({"*.TXT/V=CHK/F=OUT"});
    fs::path work = test.CurrentFolder('C');
    WriteHostFile(work / "CHK",
                  "  A       .TXT  31C3\r\n"
                  "  C       .TXT  0000\r\n"
                  "  E       .TXT  31C3\r\n");
    WriteHostFile(work / "A.TXT", "123456789");
    WriteHostFile(work / "B.TXT", "unlisted");
    WriteHostFile(work / "C.TXT", "");
    WriteHostFile(work / "D.TXT", "unlisted too");
    WriteHostFile(work / "E.TXT", "123456789");
    EXPECT_EQ(test.Run(), 0) << "threads " << threads;
    const std::string report = ReadHostFile(work / "OUT");
    for (const char* line : {"  A       .TXT  31C3  31C3  Comparison OK\r\n",
                             "  C       .TXT  0000  0000  Comparison OK\r\n",
                             "  E       .TXT  31C3  31C3  Comparison OK\r\n"}) {
      EXPECT_NE(report.find(line), std::string::npos) << line << "threads " << threads << "\n"
                                                      << report;
    }
    EXPECT_EQ(report.find("  B  "), std::string::npos) << report;
    EXPECT_EQ(report.find("  D  "), std::string::npos) << report;
    EXPECT_EQ(test.screen().Rows().back(), "3. E.TXT") << "threads " << threads;
  }
  SetVariable("VELT_THREADS", "");
}

// The real platform, except that the directory search finds its first match
// again and again, `count` times in all: a folder of that many files without
// making them, which under wine costs minutes. Each copy of a record counts
// on its own, as a copy of a real one goes on from where it stood.
class RepeatingSearchPlatform : public testing::ProxyPlatform {
 public:
  RepeatingSearchPlatform(Platform& real, std::size_t count)
      : testing::ProxyPlatform(real), count_(count) {}

  int FindFirst(std::string_view pattern, std::uint8_t attributes, SearchRecord& record) override {
    int result = testing::ProxyPlatform::FindFirst(pattern, attributes, record);
    record.position = 1;
    return result;
  }
  int FindNext(SearchRecord& record) override {
    if (record.position >= count_) return dos_error::kNoMoreFiles;
    ++record.position;
    return 0;
  }

 private:
  std::size_t count_;
};

// The real platform, except that a Ctrl-C comes while the screen's last
// writes are still on their way, as with a pipe that nobody reads.
class BreakAtTheLastFlushPlatform : public testing::ProxyPlatform {
 public:
  using testing::ProxyPlatform::ProxyPlatform;
  int FlushScreen() noexcept override {
    broken_ = true;
    return testing::ProxyPlatform::FlushScreen();
  }
  bool BreakPending() override { return broken_ || testing::ProxyPlatform::BreakPending(); }
  void CheckBreak() override {
    if (broken_) throw RunStop{exit_code::kBreak};
    testing::ProxyPlatform::CheckBreak();
  }

 private:
  bool broken_ = false;
};

// The run's work is done, but what it showed did not all arrive: the break
// is its end, not a success.
TEST(RunDriverTest, CtrlCWhileTheLastOfTheScreenIsWrittenEndsWith255) {
  TestPlatform test({"*.*/F=C:\\LIST"});
  WriteHostFile(test.CurrentFolder('C') / "A.TXT", "a");
  BreakAtTheLastFlushPlatform platform(test.platform());
  EXPECT_EQ(RunProgram(platform), exit_code::kBreak);
}

TEST(RunDriverTest, ProgressCountGoesPast32767) {
  TestPlatform test({"*.*/F=NUL"});
  WriteHostFile(test.CurrentFolder('C') / "F9999", "");
  RepeatingSearchPlatform platform(test.platform(), 32770);
  EXPECT_EQ(RunProgram(platform), 0);
  EXPECT_EQ(test.screen().Rows().back(), "32770. F9999");
}

TEST(RunDriverTest, MatchInAFolderDeeperThan64CharactersIsRead) {
  // \SUBDIR01\...\SUBDIR06\DEEP\ is 60 characters, the pattern 63; with the
  // name the path is 72.
  std::string dos_dir;
  fs::path host_dir;
  for (int i = 1; i <= 6; ++i) {
    std::string part = "SUBDIR0" + std::to_string(i);
    dos_dir += part + "\\";
    host_dir /= part;
  }
  dos_dir += "DEEP\\";
  host_dir /= "DEEP";
  TestPlatform test({"\\" + dos_dir + "*.*/F=C:\\OUT"});
  WriteHostFile(test.DriveRoot('C') / host_dir / "LONGNAME.TXT", "123456789");
  ASSERT_EQ(test.Run(), 0);
  EXPECT_NE(ReadHostFile(test.DriveRoot('C') / "OUT").find("  LONGNAME.TXT  31C3"),
            std::string::npos);
}

// The real binary, without a terminal: the screen is its standard output.
TEST(VeltBinaryTest, NoFilesEndsWithExitCodeZero) {
  TempDir dir;
  auto run = RunVeltBinary({"*.XYZ"}, {.cwd = dir.path()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("No files...\r\n"), std::string::npos) << run.output;
}

// Rights and FIFOs: POSIX only.
#ifndef _WIN32
TEST(VeltBinaryTest, UnreadableFileStopsWithRuntimeError005) {
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  dir.Write("OPEN.TXT", "123456789");
  fs::path secret = dir.Write("SECRET.TXT", "hidden");
  chmod(secret.c_str(), 0);
  fs::path list = dir.path() / "LIST";
  WriteHostFile(list, "old contents");
  chmod(list.c_str(), 0666);

  auto run = RunVeltBinary({"*.TXT/F=LIST"}, {.cwd = dir.path(), .as_unprivileged_user = true});
  EXPECT_EQ(run.exit_code, 5) << run.output;
  // The error stands on a row of its own, below the file's progress text.
  EXPECT_NE(run.output.find("2. SECRET.TXT\r\nRuntime error 005 at SECRET.TXT.\r\n"),
            std::string::npos)
      << run.output;
  // No report: the lines held in the report's buffer are lost with the stop.
  EXPECT_EQ(ReadHostFile(list), "");
}

TEST(VeltBinaryTest, FifosAndFoldersInTheSearchedFolderAreNeverOpened) {
  TempDir dir;
  dir.Write("REAL.TXT", "123456789");
  ASSERT_EQ(mkfifo((dir.path() / "PIPE.TXT").c_str(), 0644), 0);
  fs::create_directory(dir.path() / "FOLDER.TXT");
  auto run = RunVeltBinary({"*.TXT/F=LIST"}, {.cwd = dir.path(), .timeout_seconds = 20});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  std::string report = ReadHostFile(dir.path() / "LIST");
  EXPECT_NE(report.find("  REAL    .TXT  31C3\r\n"), std::string::npos);
  EXPECT_EQ(report.find("PIPE"), std::string::npos);
  EXPECT_EQ(report.find("FOLDER"), std::string::npos);
}
#endif

}  // namespace
}  // namespace velt
