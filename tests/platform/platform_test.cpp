// The DOS view on the test platform's drives A:, B:, C: and D:, each rooted
// in a temporary folder: real folders, real files, real FIFOs. Every host
// must pass these; what only a POSIX host has (names that differ only in
// case, FIFOs, links) is tested on POSIX alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_platform.h"
#include "platform/listing_pipeline.h"
#include "support/memory_channel.h"
#include "support/test_platform.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::ReadHostFile;
using testing::TestPlatform;
using testing::WriteHostFile;

// Every line of a text file read through the platform, at most limit
// characters of each.
std::vector<std::string> ReadLines(Platform& platform, std::string_view name,
                                   std::size_t limit = 80) {
  OpenResult<TextChannel> opened = platform.OpenTextRead(name);
  EXPECT_EQ(opened.error, 0) << name;
  std::unique_ptr<TextChannel> channel = std::move(opened.opened);
  std::vector<std::string> lines;
  if (!channel) return lines;
  while (!channel->Eof()) {
    std::string line;
    channel->ReadLn(line, limit);
    lines.push_back(line);
  }
  channel->Close();
  return lines;
}

// The names that a host folder holds, spelled as the host keeps them.
std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::vector<std::string> Found(Platform& platform, std::string_view pattern) {
  std::vector<std::string> names;
  SearchRecord record;
  for (int code = platform.FindFirst(pattern, 7, record); code == 0;
       code = platform.FindNext(record)) {
    names.push_back(record.name.Str());
  }
  return names;
}

TEST(PlatformTest, CurrentDirectoriesOfTheDrives) {
  TestPlatform test;
  DosPlatform& platform = test.platform();
  EXPECT_EQ(platform.CurrentDirectory(0), "C:\\WORK");
  EXPECT_EQ(platform.CurrentDirectory(1), "A:\\LETTERS");
  EXPECT_EQ(platform.CurrentDirectory(2), "B:\\FOO");
  EXPECT_EQ(platform.CurrentDirectory(3), "C:\\WORK");
  EXPECT_EQ(platform.CurrentDirectory(4), "D:\\");
  // Drives the system lacks: the character of code n+64, ":\".
  EXPECT_EQ(platform.CurrentDirectory(5), "E:\\");
  EXPECT_EQ(platform.CurrentDirectory(static_cast<std::uint8_t>('1' - 64)), "1:\\");
  EXPECT_EQ(platform.CurrentDirectory(static_cast<std::uint8_t>('a' - 64)), "a:\\");
}

struct PathCase {
  std::string pattern;    // as the driver hands it to the search
  char drive;             // where the file lies ...
  std::string host_file;  // ... below that drive's root, in the host's case
  std::string match_path;
};

TEST(PlatformTest, SearchPatternsAndMatchPathsOfEveryDrive) {
  const PathCase cases[] = {
      {"*.TXT", 'C', "WORK/x.txt", "X.TXT"},
      {"A:\\LETTERS\\*.txt", 'A', "LETTERS/X.TXT", "A:\\LETTERS\\X.TXT"},
      {"A:\\LETTERS\\OLD\\*.*", 'A', "LETTERS/old/X.TXT", "A:\\LETTERS\\OLD\\X.TXT"},
      {"A:OLD\\*.*", 'A', "LETTERS/Old/x.TXT", "A:OLD\\X.TXT"},
      {"d:*.*", 'D', "x.txt", "D:X.TXT"},
      {"D:\\*.*", 'D', "X.TXT", "D:\\X.TXT"},
      {"B:\\FOO\\*.*", 'B', "FOO/X.TXT", "B:\\FOO\\X.TXT"},
      {"SUB\\x*.*", 'C', "WORK/Sub/X.TXT", "SUB\\X.TXT"},
      {"\\*.BAT", 'C', "x.bat", "\\X.BAT"},
      {"C:\\WORK\\..\\WORK\\.\\*.TXT", 'C', "WORK/X.TXT", "C:\\WORK\\X.TXT"},
  };
  for (const PathCase& c : cases) {
    TestPlatform test;
    WriteHostFile(test.DriveRoot(c.drive) / c.host_file, "contents\r\n");
    std::string name = c.match_path.substr(c.match_path.find_last_of("\\:") + 1);
    EXPECT_EQ(Found(test.platform(), c.pattern), std::vector<std::string>{name}) << c.pattern;
    EXPECT_EQ(ReadLines(test.platform(), c.match_path), std::vector<std::string>{"contents"})
        << c.match_path;
  }
}

TEST(PlatformTest, SearchFindsOnlyVisibleRegularFilesInNameOrder) {
  TestPlatform test;
  fs::path work = test.CurrentFolder('C');
  WriteHostFile(work / "b.txt", "b");
  WriteHostFile(work / "a.txt", "lower");
  WriteHostFile(work / "Mixed.Txt", "first");
  WriteHostFile(work / "toolongname.txt", "");
  WriteHostFile(work / ".hidden", "");
  WriteHostFile(work / "x.conf", "");  // an extension of four is no DOS name
  fs::create_directory(work / "DIR.TXT");

  EXPECT_EQ(Found(test.platform(), "*.*"),
            (std::vector<std::string>{"A.TXT", "B.TXT", "MIXED.TXT"}));
  EXPECT_EQ(ReadLines(test.platform(), "A.TXT"), std::vector<std::string>{"lower"});
  EXPECT_EQ(ReadLines(test.platform(), "mixed.txt"), std::vector<std::string>{"first"});
}

// A folder of more names than the search looks at in one batch: every DOS
// name is found once, in order, whatever the case of its host name, and the
// names that cannot be DOS names are not.
TEST(PlatformTest, SearchOfABigFolderFindsEveryMatchInOrder) {
  TestPlatform test;
  const fs::path work = test.CurrentFolder('C');
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    std::string name = "F" + std::to_string(10000 + i * 7919 % 5000) + ".DAT";
    expected.push_back(name);
    if (i % 3 == 0) std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::ofstream(work / name).put('x');
    if (i % 500 == 0) std::ofstream(work / ("longer than any " + std::to_string(i)));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Found(test.platform(), "*.*"), expected);
}

// A folder that the search sorts in several runs, with names of two
// spellings among the others: each DOS name is found once, in order,
// wherever the folder lists its spellings. Only a host whose names differ
// in case has several spellings.
#ifndef _WIN32
TEST(PlatformTest, SearchOfAFolderSortedInRunsFindsEachNameOnceInOrder) {
  TestPlatform test;
  const fs::path work = test.CurrentFolder('C');
  std::vector<std::string> expected;
  for (int i = 0; i < 2 * 4096 + 100; ++i) {
    std::string name = "F" + std::to_string(10000 + i * 7919 % 8292) + ".DAT";
    expected.push_back(name);
    std::ofstream(work / name).put('x');
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    if (i % 7 == 0) std::ofstream(work / name).put('x');
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Found(test.platform(), "*.*"), expected);
}
#endif

// A host name of 13 bytes whose first 12 make a DOS name is no DOS name:
// never found as that cut name, in a folder that the search looks at on its
// own thread or not, nor opened by it, nor listed by a whole run.
TEST(PlatformTest, LongerHostNameIsNeverFoundCutToADosName) {
  for (const std::size_t others : {std::size_t{0}, ListingPipeline::kBatch + 100}) {
    SCOPED_TRACE(others);
    TestPlatform test({"*.*/F="});
    const fs::path work = test.CurrentFolder('C');
    WriteHostFile(work / "ABCDEFGH.TXTX", "upper");
    WriteHostFile(work / "abcdefgh.txtx", "lower");
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < others; ++i) {
      expected.push_back("F" + std::to_string(10000 + i) + ".DAT");
      std::ofstream(work / expected.back()).put('x');
    }
    EXPECT_EQ(Found(test.platform(), "*.*"), expected);
    EXPECT_TRUE(Found(test.platform(), "ABCDEFGH.*").empty());
    EXPECT_EQ(test.platform().OpenTextRead("ABCDEFGH.TXT").error, dos_error::kFileNotFound);
    ASSERT_EQ(test.Run(), 0);
    EXPECT_EQ(test.StandardOutput().find("ABCDEFGH"), std::string::npos) << test.StandardOutput();
  }
}

// What only a POSIX host has: names that differ only in case, FIFOs and
// links.
#ifndef _WIN32
TEST(PlatformTest, SearchFindsEachNameOnceAndOnlyRegularFilesBehindLinks) {
  TestPlatform test;
  fs::path work = test.CurrentFolder('C');
  WriteHostFile(work / "a.txt", "lower");
  WriteHostFile(work / "A.TXT", "upper");  // folds like a.txt: found once, as A.TXT
  WriteHostFile(work / "Mixed.Txt", "first");
  WriteHostFile(work / "mIXED.TXT", "second");
  fs::create_directory(work / "DIR.TXT");
  ASSERT_EQ(::mkfifo((work / "PIPE.TXT").c_str(), 0644), 0);
  fs::create_symlink("A.TXT", work / "LINK.TXT");
  fs::create_symlink("nowhere", work / "BROKEN.TXT");
  fs::create_symlink("DIR.TXT", work / "DIRLINK.TXT");

  EXPECT_EQ(Found(test.platform(), "*.*"),
            (std::vector<std::string>{"A.TXT", "LINK.TXT", "MIXED.TXT"}));
  // A name opens the exact host name first, else the first in byte order.
  EXPECT_EQ(ReadLines(test.platform(), "A.TXT"), std::vector<std::string>{"upper"});
  EXPECT_EQ(ReadLines(test.platform(), "a.txt"), std::vector<std::string>{"lower"});
  EXPECT_EQ(ReadLines(test.platform(), "MIXED.TXT"), std::vector<std::string>{"first"});
  EXPECT_EQ(ReadLines(test.platform(), "LINK.TXT"), std::vector<std::string>{"upper"});
}
#endif

// Opened without a search before, so that the folder listing, not the
// search's own matches, decides which spelling a name opens. Only a host
// whose names differ in case has several spellings.
#ifndef _WIN32
TEST(PlatformTest, NameOpensItsExactSpellingElseTheFirstInByteOrder) {
  struct Case {
    std::string name;  // as the program opens it
    std::string read;  // the contents of the host file that it opens
  };
  const Case cases[] = {
      {"readme.TXT", "exact"},     // spelled as on the host
      {"README.TXT", "first"},     // "Readme.txt" sorts before "readme.TXT"
      {"rEADME.txt", "first"},     // no exact spelling: the first again
      {"DATA\\X.TXT", "in Data"},  // folders choose the same way
      {"data\\X.TXT", "in data"},
  };
  for (const Case& c : cases) {
    TestPlatform test;
    const fs::path work = test.CurrentFolder('C');
    WriteHostFile(work / "readme.TXT", "exact");
    WriteHostFile(work / "Readme.txt", "first");
    WriteHostFile(work / "data/X.TXT", "in data");
    WriteHostFile(work / "Data/X.TXT", "in Data");
    EXPECT_EQ(ReadLines(test.platform(), c.name), std::vector<std::string>{c.read}) << c.name;
  }
}

// A file that appears in a folder whose listing is kept, within the tick of
// the folder's modification time (put back here, as a coarse clock would
// leave it), is found by a name in another case: a miss in the kept
// listing is looked at afresh before the name counts as missing.
TEST(PlatformTest, FileNewInAKeptFolderIsFoundInAnotherCase) {
  TestPlatform test;
  const fs::path work = test.CurrentFolder('C');
  WriteHostFile(work / "old.txt", "old");
  EXPECT_EQ(ReadLines(test.platform(), "OLD.TXT"), std::vector<std::string>{"old"});
  const fs::file_time_type tick = fs::last_write_time(work);
  WriteHostFile(work / "new.txt", "new");
  fs::last_write_time(work, tick);
  EXPECT_EQ(ReadLines(test.platform(), "NEW.TXT"), std::vector<std::string>{"new"});
}
#endif

// A screen write that the host refuses is an input/output error of CON,
// whichever screen operation it was.
TEST(PlatformTest, ScreenWriteThatTheHostRefusesStopsTheRun) {
  const std::function<void(Platform&)> operations[] = {
      [](Platform& platform) { platform.OpenScreen()->Write("text"); },
      [](Platform& platform) { platform.ClearScreen(); },
      [](Platform& platform) { platform.GotoXY(1, 1); },
      [](Platform& platform) { platform.ClearToEndOfLine(); },
      [](Platform& platform) { platform.OpenTextWrite("CON").opened->Write("text"); },
  };
  for (std::size_t i = 0; i < std::size(operations); ++i) {
    TestPlatform test;
    test.screen().refuse_writes_with = dos_error::kDeviceFault;
    try {
      operations[i](test.platform());
      ADD_FAILURE() << "operation " << i << " did not stop";
    } catch (const IoError& error) {
      EXPECT_EQ(error.code, dos_error::kDeviceFault) << i;
      EXPECT_EQ(error.location, "CON") << i;
    }
  }
  TestPlatform test({"*.*"});
  test.screen().refuse_writes_with = dos_error::kDeviceFault;
  EXPECT_EQ(test.Run(), dos_error::kDeviceFault);
}

TEST(PlatformTest, SearchesThatFindNothing) {
  TestPlatform test;
  WriteHostFile(test.CurrentFolder('C') / "X.TXT", "");
  for (const char* pattern :
       {"", "C:\\WORK\\", "A:", "*.BAT", "NODIR\\*.*", "Q:\\*.*", "X.TXT\\*.*", "1:\\*.*"}) {
    SearchRecord record;
    EXPECT_NE(test.platform().FindFirst(pattern, 7, record), 0) << pattern;
  }
}

TEST(PlatformTest, OpenFailuresGiveDosCodes) {
  TestPlatform test;
  WriteHostFile(test.CurrentFolder('C') / "X.TXT", "");
  fs::create_directory(test.CurrentFolder('C') / "SUB");
  struct Case {
    std::string name;
    bool for_write;
    int code;
  };
  const Case cases[] = {
      {"MISSING.TXT", false, 2}, {"NODIR\\X.TXT", false, 3}, {"X.TXT\\Y", false, 3},
      {"Q:\\X.TXT", false, 15},  {"SUB", false, 5},          {"NODIR\\OUT", true, 3},
      {"SUB", true, 5},          {"AUX", false, 152},        {"COM1:", true, 152},
      {"PRN", false, 5},
  };
  for (const Case& c : cases) {
    OpenResult<TextChannel> channel =
        c.for_write ? test.platform().OpenTextWrite(c.name) : test.platform().OpenTextRead(c.name);
    EXPECT_EQ(channel.opened, nullptr) << c.name;
    EXPECT_EQ(channel.error, c.code) << c.name;
  }
  // A checked open names the file as the program gave it.
  try {
    test.platform().LocateBlockFile("C:\\WORK\\MISSING.TXT");
    ADD_FAILURE() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.location, "C:\\WORK\\MISSING.TXT");
  }
}

// A match of a search is opened without looking its folder up again; what
// went away since the search fails as a fresh lookup would: a file that is
// gone is 2, a folder that is gone is 3.
TEST(PlatformTest, MatchOfASearchOpensTheFileItListed) {
  for (const char* removed : {"", "file", "folder"}) {
    TestPlatform test;
    const fs::path folder = test.CurrentFolder('C') / "Sub" / "deeper";
    WriteHostFile(folder / "Data.bin", "12345");
    SearchRecord record;
    ASSERT_EQ(test.platform().FindFirst("SUB\\DEEPER\\*.*", 7, record), 0);
    ASSERT_EQ(record.name.View(), "DATA.BIN");
    std::unique_ptr<BlockFileName> name = test.platform().LocateBlockFile("SUB\\DEEPER\\DATA.BIN");
    if (std::string_view(removed) == "file") fs::remove(folder / "Data.bin");
    if (std::string_view(removed) == "folder") fs::remove_all(folder);
    try {
      std::unique_ptr<BlockFile> file = name->Open();
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(file->Size(), 5u);
      EXPECT_STREQ(removed, "");
    } catch (const IoError& error) {
      EXPECT_EQ(error.code, std::string_view(removed) == "file" ? 2 : 3) << removed;
      EXPECT_EQ(error.location, "SUB\\DEEPER\\DATA.BIN");
    }
  }
}

TEST(PlatformTest, CreatedFileKeepsItsNameAnExistingOneIsEmptied) {
  TestPlatform test;
  fs::path work = test.CurrentFolder('C');
  WriteHostFile(work / "list", "old contents");
  for (const char* name : {"LIST", "New.Txt"}) {
    std::unique_ptr<TextChannel> channel = test.platform().OpenTextWrite(name).opened;
    ASSERT_NE(channel, nullptr);
    channel->WriteLn("new");
    channel->Close();
  }
  EXPECT_EQ(ReadHostFile(work / "list"), "new\r\n");
  EXPECT_EQ(ReadHostFile(work / "New.Txt"), "new\r\n");
  EXPECT_EQ(NamesIn(work), (std::set<std::string>{"New.Txt", "list"}));
}

TEST(PlatformTest, DiskFileWritesItsTextIn128CharacterPieces) {
  struct Case {
    std::size_t written;
    bool closed;
    std::size_t on_disk;
  };
  for (const Case& c : {Case{127, false, 0}, Case{128, false, 128}, Case{300, false, 256},
                        Case{300, true, 300}, Case{0, true, 0}}) {
    TestPlatform test;
    std::unique_ptr<TextChannel> channel = test.platform().OpenTextWrite("OUT").opened;
    ASSERT_NE(channel, nullptr);
    for (std::size_t i = 0; i < c.written; ++i) channel->WriteChar('x');
    if (c.closed) channel->Close();
    channel.reset();  // without Close, what is still collected is lost
    EXPECT_EQ(ReadHostFile(test.CurrentFolder('C') / "OUT").size(), c.on_disk)
        << c.written << (c.closed ? " closed" : " dropped");
  }
}

TEST(PlatformTest, TextLinesEndAtCarriageReturnAndInputAtCharacter26) {
  struct Case {
    std::string contents;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"AB\r\nCD\r\n", {"AB", "CD"}},
      {"AB\nCD\r\n", {"AB\nCD"}},  // a line feed alone is a character of the line
      {"AB\rCD", {"AB", "CD"}},
      {"AB\r\r\nCD", {"AB", "", "CD"}},
      {"AB\r\n\n", {"AB", "\n"}},
      {"AB\r\n\x1a"
       "CD\r\n",
       {"AB"}},
      {"AB\x1a"
       "CD",
       {"AB"}},
      {"ABCDEFGHIJ\r\nKL", {"ABCDE", "KL"}},  // the rest of a long line is skipped
      {"ABCDE\r\n", {"ABCDE"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    TestPlatform test;
    WriteHostFile(test.CurrentFolder('C') / "IN.TXT", c.contents);
    EXPECT_EQ(ReadLines(test.platform(), "IN.TXT", 5), c.lines) << c.contents;
    testing::MemoryChannel memory(c.contents);
    std::vector<std::string> lines;
    while (!memory.Eof()) lines.emplace_back(), memory.ReadLn(lines.back(), 5);
    EXPECT_EQ(lines, c.lines) << "in memory: " << c.contents;
  }
}

TEST(PlatformTest, EmptyNameIsTheStandardStreamsWhichStayOpen) {
  TestPlatform test;
  test.SetStandardInput("ONE\r\nTWO\r\n");
  EXPECT_EQ(ReadLines(test.platform(), ""), (std::vector<std::string>{"ONE", "TWO"}));
  for (const char* text : {"first ", "second"}) {
    std::unique_ptr<TextChannel> out = test.platform().OpenTextWrite("").opened;
    ASSERT_NE(out, nullptr);
    out->Write(text);  // a device: written at once, kept without a Close
    if (text[0] == 'f') out->Close();
  }
  EXPECT_EQ(test.StandardOutput(), "first second");
}

TEST(PlatformTest, DevicesByName) {
  TestPlatform test;
  std::unique_ptr<TextChannel> con = test.platform().OpenTextWrite("con:").opened;
  ASSERT_NE(con, nullptr);
  con->Write("on the screen");
  EXPECT_EQ(test.screen().Row(1), "on the screen");

  std::unique_ptr<TextChannel> nul = test.platform().OpenTextWrite("C:\\WORK\\NUL.TXT").opened;
  ASSERT_NE(nul, nullptr);
  nul->WriteLn("gone");
  nul->Close();
  EXPECT_TRUE(ReadLines(test.platform(), "NUL").empty());
  EXPECT_TRUE(NamesIn(test.CurrentFolder('C')).empty());

  std::unique_ptr<TextChannel> printer = test.platform().OpenTextWrite("LPT1").opened;
  ASSERT_NE(printer, nullptr);
  printer->WriteLn("printed");
  printer->Close();
  EXPECT_EQ(test.printer().jobs, std::vector<std::string>{"printed\r\n"});
  EXPECT_EQ(test.printer().device, "LPT1");

  test.printer().fail_close = true;
  printer = test.platform().OpenTextWrite("PRN").opened;
  ASSERT_NE(printer, nullptr);
  try {
    printer->Close();
    ADD_FAILURE() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code, 160);
    EXPECT_EQ(error.location, "PRN");
  }
  test.printer().fail_open = true;
  EXPECT_EQ(test.platform().OpenTextWrite("PRN").error, 160);
}

TEST(PlatformTest, IdentityOfTheFileANameOpens) {
  TestPlatform test;
  WriteHostFile(test.CurrentFolder('C') / "list", "");
  std::optional<FileIdentity> a = test.platform().IdentifyFile("LIST");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a, test.platform().IdentifyFile("c:\\work\\..\\WORK\\List"));
  EXPECT_EQ(test.platform().IdentifyFile("OTHER"), std::nullopt);
  EXPECT_EQ(test.platform().IdentifyFile("NUL"), std::nullopt);
}

TEST(PlatformTest, RuntimeErrorReportNamesTheFile) {
  TestPlatform test;
  test.platform().ReportRuntimeError(5, "C:\\WORK\\SECRET.TXT");
  EXPECT_EQ(test.screen().written, "Runtime error 005 at C:\\WORK\\SECRET.TXT.\r\n");
}

TEST(PlatformTest, CommandTailJoinsTheArgumentsWhole) {
  EXPECT_EQ(TestPlatform({"*.TXT", "/F=LIST", ""}).platform().CommandTail(), "*.TXT /F=LIST ");
  EXPECT_EQ(TestPlatform({std::string(100, 'a'), std::string(100, 'b')}).platform().CommandTail(),
            std::string(100, 'a') + " " + std::string(100, 'b'));
}

}  // namespace
}  // namespace velt
