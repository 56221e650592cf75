// The Win32 host's own parts: the error mapping, code page 437 and UTF-16,
// Win32 paths, the command tail, the drives and their current directories,
// and real files whose names go beyond ASCII or beyond the plain path length.
#include "platform/win32/win32_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_platform.h"
#include "platform/win32/windows_api.h"
#include "support/screen_model.h"
#include "support/test_platform.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::ReadHostFile;
using testing::TempDir;
using testing::WriteHostFile;

// A write to a pipe whose reader has gone fails with one of three errors,
// each of which the DOS view hears of as the reader's going.
TEST(Win32ErrorTest, WritesToAPipeWithoutItsReaderAreToldApart) {
  for (DWORD error : {ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_PIPE_NOT_CONNECTED}) {
    EXPECT_TRUE(ReaderHasGone(error)) << error;
  }
  for (DWORD error : {ERROR_DISK_FULL, ERROR_WRITE_FAULT, ERROR_ACCESS_DENIED}) {
    EXPECT_FALSE(ReaderHasGone(error)) << error;
  }
}

// Several Win32 errors share one DOS code, so the mapping cannot be turned round: a sharing
// violation, a lock and a file that exists already all give 5, as a denied access does, and a full
// disk and a broken pipe both give 101.
TEST(Win32ErrorTest, Win32ErrorsBecomeDosCodes) {
  const std::pair<DWORD, int> cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},       {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},  {ERROR_ACCESS_DENIED, 5},
      {ERROR_INVALID_DRIVE, 15},       {ERROR_SHARING_VIOLATION, 5},
      {ERROR_LOCK_VIOLATION, 5},       {ERROR_FILE_EXISTS, 5},
      {ERROR_DISK_FULL, 101},          {ERROR_HANDLE_DISK_FULL, 101},
      {ERROR_BROKEN_PIPE, 101},        {ERROR_NO_DATA, 101},
      {ERROR_HANDLE_EOF, 100},         {ERROR_WRITE_PROTECT, 150},
      {ERROR_NOT_READY, 152},          {ERROR_OUT_OF_PAPER, 159},
      {ERROR_WRITE_FAULT, 160},        {ERROR_READ_FAULT, 161},
      {ERROR_GEN_FAILURE, 162},        {ERROR_INVALID_NAME, 3},
      {ERROR_FILENAME_EXCED_RANGE, 3}, {ERROR_BAD_NETPATH, 3},
      {ERROR_NETNAME_DELETED, 162},    {ERROR_NOT_ENOUGH_MEMORY, 203},
      {ERROR_OUTOFMEMORY, 203},        {ERROR_INVALID_PARAMETER, 162},
  };
  for (const auto& [win32, dos] : cases) EXPECT_EQ(DosErrorFromWin32(win32), dos) << win32;
}

// This is the mapping for names and text, not for drawing: byte 27 stays the control character 27
// here, while WideGlyph turns it into an arrow.
TEST(Cp437Test, EveryByteSurvivesTheWayThroughUtf16) {
  std::string all;
  // Appending one char at a time keeps the zero byte at the front; built from a C string, the text
  // would end there.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::wstring wide = WideFromCp437(all);
  // One UTF-16 unit per byte. The test stops here on any other size because the loop below indexes
  // the result.
  ASSERT_EQ(wide.size(), 256u);
  for (int c = 0; c < 128; ++c) EXPECT_EQ(wide[c], static_cast<wchar_t>(c)) << c;
  EXPECT_EQ(Cp437FromWide(wide), all);
}

TEST(Cp437Test, CharactersThatCodePage437LacksBecomeQuestionMarks) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"Caf\u00e9", "Caf\x82"},
      {L"\u00c9T\u00c9", "\x90T\x90"},
      {L"\u03a3\u00df\u00b0\u00a0", "\xe4\xe1\xf8\xff"},
      {L"\u20ac100", "?100"},                     // the euro sign came later
      {L"\u65e5\u672c.txt", "??.txt"},            // one "?" per character
      {L"a\U0001F600b", "a?b"},                   // a character outside the plane is one
      {std::wstring(1, L'\xd800') + L"x", "?x"},  // half a pair alone
  };
  for (const auto& [wide, bytes] : cases) EXPECT_EQ(Cp437FromWide(wide), bytes) << bytes;
}

TEST(Cp437Test, TheConsoleDrawsEveryByteAsItsGlyph) {
  // The bytes are unsigned so that 0x82 and above stay positive. Byte 0 is drawn as a blank, and
  // 13 and 27, which are controls elsewhere, have pictures of their own.
  const std::pair<unsigned char, wchar_t> cases[] = {
      {0, L' '},        {1, L'\u263a'},    {13, L'\u266a'},   {27, L'\u2190'},   {'A', L'A'},
      {127, L'\u2302'}, {0x82, L'\u00e9'}, {0xb0, L'\u2591'}, {0xdb, L'\u2588'}, {0xff, L'\u00a0'},
  };
  // The braces turn the byte into a number, so a failure prints 27 and not the raw control
  // character.
  for (const auto& [byte, glyph] : cases) EXPECT_EQ(WideGlyph(byte), glyph) << int{byte};
}

TEST(Win32PathTest, HostPathsBecomeWin32Paths) {
  const std::wstring long_name(250, L'n');
  const std::string long_host(250, 'n');
  const std::pair<std::string, std::wstring> cases[] = {
      {"C:/", L"C:\\"},
      {"C:/WORK/X.TXT", L"C:\\WORK\\X.TXT"},
      {"SUB/X.TXT", L"SUB\\X.TXT"},
      {".", L"."},
      {"D:/Caf\x82/x", L"D:\\Caf\u00e9\\x"},
      // Too long for the plain form: the whole path in the long form.
      {"C:/" + long_host, L"\\\\?\\C:\\" + long_name},
      {long_host + "/x", L"\\\\?\\Z:\\work\\" + long_name + L"\\x"},
      {"//server/share/" + long_host, L"\\\\?\\UNC\\server\\share\\" + long_name},
      // Folders above the working directory, taken off it.
      {"../" + long_host, L"\\\\?\\Z:\\" + long_name},
      {"../../../" + long_host + "/x", L"\\\\?\\Z:\\" + long_name + L"\\x"},
      // A name that the plain form takes for a device: the long form, which
      // opens the file of that name.
      {"C:/D/AUX", L"\\\\?\\C:\\D\\AUX"},
      {"C:/D/nul.txt", L"\\\\?\\C:\\D\\nul.txt"},
      {"C:/COM1/X", L"\\\\?\\C:\\COM1\\X"},
      {"Lpt9", L"\\\\?\\Z:\\work\\Lpt9"},
      {"C:/D/CONOUT$", L"\\\\?\\C:\\D\\CONOUT$"},
      {"C:/D/CONS", L"C:\\D\\CONS"},
      {"C:/D/COM10", L"C:\\D\\COM10"},
      {"C:/D/XNUL", L"C:\\D\\XNUL"},
  };
  for (const auto& [host, win32] : cases) EXPECT_EQ(Win32Path(host, L"Z:\\work"), win32) << host;
}

// Quotes matter just for finding the end of the program name. After it the blanks and tabs before
// the tail are dropped, and the rest stays as typed, with its quotes, its double blanks and the
// blanks at its end.
TEST(CommandTailTest, TailIsWhatFollowsTheProgramNameAsTyped) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"velt.exe *.TXT/F=LIST", L"*.TXT/F=LIST"},
      {L"velt", L""},
      {L"velt   ", L""},
      {L"velt \t *.TXT   /C=2  ", L"*.TXT   /C=2  "},
      {L"\"C:\\Program Files\\velt.exe\"  *.*  /F=\"my  list\"", L"*.*  /F=\"my  list\""},
      {L"\"velt\"*.TXT", L"*.TXT"},  // the name ends at its closing quote
      {L"\"velt *.TXT", L""},        // a name without its closing quote takes all
      {L"velt.exe 'a b' \"\"", L"'a b' \"\""},
  };
  for (const auto& [line, tail] : cases) EXPECT_EQ(CommandTailOf(line), tail);
}

TEST(DrivesTest, DrivesComeFromTheMaskAndTheWorkingDirectoryAndTheEqualsVariables) {
  // What each drive's "=X:" variable would hold: A: a usable directory, D: its root, E: a path on
  // another drive, F: a path without a backslash after the colon. C: has no entry, like a variable
  // that is not set.
  std::map<char, std::wstring> kept = {
      {'A', L"A:\\LETTERS"}, {'D', L"D:\\"}, {'E', L"X:\\OTHER"}, {'F', L"F:relative"}};
  // Stands in for the environment, so the test does not depend on the variables of the machine it
  // runs on. An empty string means that nothing was kept.
  auto directory_of = [&](char letter) {
    auto it = kept.find(letter);
    return it == kept.end() ? std::wstring() : it->second;
  };
  // Bit 0 is A:, bit 1 is B: and so on. Bit 1 is clear here, so B: must not appear in the list.
  const unsigned long mask = 0b111101;  // A:, C:, D:, E:, F:
  HostDrives drives = DrivesOf(mask, L"C:\\Users\\Ann", directory_of);
  EXPECT_EQ(drives.default_drive, 'C');
  std::vector<std::string> shown;
  for (const Drive& drive : drives.drives) {
    // The last part is the current directory; when it is empty the entry ends in a blank, as in "C
    // C:/ ".
    shown.push_back(std::string(1, drive.letter) + " " + drive.host_root + " " + drive.current_dir);
  }
  // The working directory's drive keeps it (an empty current directory);
  // an "=X:" value of another drive, or none, gives the root.
  EXPECT_EQ(shown, (std::vector<std::string>{"A A:/ \\LETTERS", "C C:/ ", "D D:/ \\", "E E:/ \\",
                                             "F F:/ \\"}));

  // A drive that the mask lacks but the working directory is on is there.
  drives = DrivesOf(0b100, L"q:\\x", directory_of);
  // The mask 0b100 gives C: alone, and the working directory adds Q: behind it. Its lower-case "q"
  // comes out as a capital.
  ASSERT_EQ(drives.drives.size(), 2u);
  EXPECT_EQ(drives.default_drive, 'Q');
  EXPECT_EQ(drives.drives[1].letter, 'Q');

  // A share as the working directory: C: is the default drive.
  drives = DrivesOf(mask, L"\\\\server\\share", directory_of);
  EXPECT_EQ(drives.default_drive, 'C');
  // Index 1 is C:, since B: is not in the mask. With the working directory on a share, C: no
  // longer takes its directory from there, and with no kept value it falls back to the root.
  EXPECT_EQ(drives.drives[1].current_dir, "\\");
  drives = DrivesOf(0b1000, L"\\\\server\\share", directory_of);
  // With C: absent from the mask, the default falls to D:, the one drive that is there.
  EXPECT_EQ(drives.default_drive, 'D');
}

// The host of this machine, with the test's own screen and printer.
class Win32HostTest : public ::testing::Test {
 protected:
  // The options borrow the fixture's screen and printer by plain pointer. The tests keep the
  // returned host in a local variable, so it is gone before the members that it points to.
  std::unique_ptr<Host> MakeTestHost() {
    HostOptions options;
    options.screen = &screen_;
    options.printer = &printer_;
    return MakeHost(std::move(options));
  }
  // The path keeps its native backslashes, and the tests add further parts with "/", so the host
  // has to take both kinds in one path.
  std::string HostPathOf(const fs::path& path) { return Cp437FromWide(path.wstring()); }

  testing::ScreenModel screen_;
  testing::CapturedPrinter printer_;
  TempDir temp_;
};

// cmd keeps the current directory of each drive in a variable named after it, such as "=D:". The
// test sets one for a second drive and expects the DOS view to start there.
TEST_F(Win32HostTest, OtherDrivesStartInTheDirectoryThatCmdKeptForThem) {
  std::wstring cwd = fs::current_path().wstring();
  ASSERT_GE(cwd.size(), 2u);
  ASSERT_EQ(cwd[1], L':') << "the working directory is on a drive";
  const char own = static_cast<char>(towupper(cwd[0]));
  char other = 0;
  DWORD mask = GetLogicalDrives();
  for (char letter = 'A'; letter <= 'Z' && other == 0; ++letter) {
    // For D: the shift is 3, so bit 3 of the mask is tested. The test needs a drive other than the
    // working directory's, because that one takes its directory from the process and not from a
    // variable.
    if ((mask & (1u << (letter - 'A'))) != 0 && letter != own) other = letter;
  }
  if (other == 0) GTEST_SKIP() << "this machine has a single drive";

  // The drive's root holds at least one folder to keep as its directory.
  std::wstring root = std::wstring(1, other) + L":\\";
  std::wstring folder;
  for (const auto& entry : fs::directory_iterator(root)) {
    // Takes the first folder whose name has no blank; plain files in the root are passed over.
    if (entry.is_directory() &&
        entry.path().filename().wstring().find(L' ') == std::wstring::npos) {
      folder = entry.path().filename().wstring();
      break;
    }
  }
  if (folder.empty()) GTEST_SKIP() << "drive " << other << ": has no folder";
  const std::wstring variable = std::wstring(L"=") + wchar_t(other) + L":";
  ASSERT_TRUE(SetEnvironmentVariableW(variable.c_str(), (root + folder).c_str()));

  std::unique_ptr<Host> host = MakeTestHost();
  DosPlatform platform(*host);
  // The variable is removed before anything is checked, so the directory asked for below must have
  // been read while the host and the platform were built.
  SetEnvironmentVariableW(variable.c_str(), nullptr);
  const std::string shown = Cp437FromWide(cwd);
  // Drive number 0 stands for the default drive.
  EXPECT_EQ(platform.CurrentDirectory(0), shown);
  // Drive numbers count from A: as 1: 'C' is 67, and 67 - 64 = 3.
  EXPECT_EQ(platform.CurrentDirectory(static_cast<std::uint8_t>(own - 64)), shown);
  EXPECT_EQ(platform.CurrentDirectory(static_cast<std::uint8_t>(other - 64)),
            Cp437FromWide(root + folder));
  // A drive this machine lacks.
  char missing = 0;
  // The search runs down from Z:, the opposite way to the search for an existing drive above.
  for (char letter = 'Z'; letter >= 'A' && missing == 0; --letter) {
    if ((mask & (1u << (letter - 'A'))) == 0) missing = letter;
  }
  ASSERT_NE(missing, 0);
  // Asking for the directory of an absent drive is no failure and gives its root. The failure
  // shows in the search and in the open that follow, the open with 15, the code for an invalid
  // drive in the table of errors.
  EXPECT_EQ(platform.CurrentDirectory(static_cast<std::uint8_t>(missing - 64)),
            std::string(1, missing) + ":\\");
  SearchRecord record;
  EXPECT_NE(platform.FindFirst(std::string(1, missing) + ":\\*.*", 7, record), 0);
  EXPECT_EQ(platform.OpenTextRead(std::string(1, missing) + ":\\X.TXT").error, 15);
}

// A folder's listing tells a folder that is not there from one that is
// there, however few its entries.
TEST_F(Win32HostTest, ListingAFolderTellsWhyItCannot) {
  WriteHostFile(temp_.path() / "SUB" / "NOTE.TXT", "x");
  WriteHostFile(temp_.path() / "FILE.TXT", "x");
  fs::create_directory(temp_.path() / "EMPTY");
  std::unique_ptr<Host> host = MakeTestHost();
  struct Case {
    std::string folder;
    int code;
    std::vector<std::string> names;
  };
  // An empty folder succeeds with nothing listed, so the "." and ".." entries that Windows reports
  // must be left out. A file in the folder's place, or in the middle of the path, gives 3 just as
  // a missing folder does.
  const Case cases[] = {
      {"SUB", 0, {"NOTE.TXT"}}, {"EMPTY", 0, {}},       {"MISSING", 3, {}},
      {"FILE.TXT", 3, {}},      {"MISSING/SUB", 3, {}}, {"FILE.TXT/SUB", 3, {}},
  };
  for (const Case& c : cases) {
    // The list is new for each case, so a name reported before a failure would show up in the
    // comparison below.
    std::vector<std::string> names;
    EXPECT_EQ(
        host->ListFolder(HostPathOf(temp_.path()) + "/" + c.folder,
                         [&](std::string_view name, HostFileType) { names.emplace_back(name); }),
        c.code)
        << c.folder;
    EXPECT_EQ(names, c.names) << c.folder;
  }
}

TEST_F(Win32HostTest, NamesBeyondAsciiGoBothWays) {
  const fs::path root = temp_.path();
  WriteHostFile(root / L"Caf\u00e9" / "NOTE.TXT", "123456789");
  fs::create_directory(root / L"\u65e5\u672c");
  std::unique_ptr<Host> host = MakeTestHost();

  // A map puts the names in order, so the test does not rely on the order in which the file system
  // lists them.
  std::map<std::string, HostFileType> listed;
  ASSERT_EQ(host->ListFolder(HostPathOf(root),
                             [&](std::string_view name, HostFileType type) {
                               listed[std::string(name)] = type;
                             }),
            0);
  // The accented letter has a byte in code page 437. The two characters of the other folder have
  // none and are listed as one "?" each.
  EXPECT_EQ(listed, (std::map<std::string, HostFileType>{{"??", HostFileType::kFolder},
                                                         {"Caf\x82", HostFileType::kFolder}}));

  // A name made by the program in code page 437 is the UTF-16 name.
  OpenResult<HostFile> created = host->OpenCreate(HostPathOf(root) + "/Caf\x82/R\x82sum\x82.txt");
  ASSERT_TRUE(created) << created.error;
  // Only names are converted. The contents are bytes and must reach the disk unchanged, so byte
  // 0x82 is read back as 0x82 although the same byte in the name became a UTF-16 letter.
  created.opened->Write("r\x82sum\x82");
  created.opened->Close();
  EXPECT_EQ(ReadHostFile(root / L"Caf\u00e9" / L"R\u00e9sum\u00e9.txt"), "r\x82sum\x82");

  // Through the DOS view, the folder is found by its upper-case name.
  DosPlatformOptions drives;
  // Maps D: to the temporary folder, so the DOS path below stays inside it whatever drives the
  // machine has.
  drives.drives = {Drive{'D', HostPathOf(root), "\\"}};
  drives.default_drive = 'D';
  DosPlatform platform(*host, drives);
  SearchRecord record;
  // Byte 0x90 is the capital of 0x82, so matching the folder on disk takes case folding beyond
  // ASCII.
  ASSERT_EQ(platform.FindFirst("D:\\CAF\x90\\*.*", 7, record), 0);
  EXPECT_EQ(record.name, "NOTE.TXT");
  EXPECT_NE(platform.FindNext(record), 0);
}

TEST_F(Win32HostTest, PathsLongerThanThePlainFormTakes) {
  // Five folders of 60 characters: past 260 characters from the root.
  std::wstring wide = L"\\\\?\\" + temp_.path().wstring();
  // This path carries no long prefix: choosing the long form is left to the host, which is what
  // the test is about.
  std::string host_path = HostPathOf(temp_.path());
  // Each round adds a separator and 60 characters, 5 * 61 = 305 in all, so the limit is passed
  // however short the temporary path is. CreateDirectoryW makes one level per call, hence a call
  // in every round.
  for (int i = 0; i < 5; ++i) {
    std::wstring part(60, static_cast<wchar_t>(L'a' + i));
    wide += L"\\" + part;
    host_path += "/" + std::string(60, static_cast<char>('a' + i));
    ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr)) << GetLastError();
  }
  std::unique_ptr<Host> host = MakeTestHost();
  OpenResult<HostFile> created = host->OpenCreate(host_path + "/LONG.TXT");
  ASSERT_TRUE(created) << created.error;
  created.opened->Write("123456789");
  // The file is closed before its status and size are asked for, and a failed close would make
  // those answers meaningless, so the test stops here.
  ASSERT_EQ(created.opened->Close(), 0);
  std::optional<HostFileStatus> status = host->Stat(host_path + "/LONG.TXT", true);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->type, HostFileType::kRegular);
  std::vector<std::string> names;
  ASSERT_EQ(host->ListFolder(
                host_path, [&](std::string_view name, HostFileType) { names.emplace_back(name); }),
            0);
  // The listing gives the bare name and not the path, whose long form would otherwise show here.
  EXPECT_EQ(names, std::vector<std::string>{"LONG.TXT"});
  OpenResult<HostBlockFile> reader = host->OpenBlockFile(host_path + "/LONG.TXT");
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader.opened->Size(), 9u);
  std::uint8_t bytes[16];
  // Asking for more than the file holds is no error; the count tells how much of the buffer is
  // filled. From 0 that is all 9 bytes, from 4 it is 9 - 4 = 5.
  EXPECT_EQ(reader.opened->ReadAt(0, bytes, sizeof bytes).count, 9u);
  EXPECT_EQ(reader.opened->ReadAt(4, bytes, sizeof bytes).count, 5u);
  EXPECT_EQ(reader.opened->Close(), 0);
}

TEST_F(Win32HostTest, OpenFailuresOfTheHostGiveDosCodes) {
  const std::string root = HostPathOf(temp_.path());
  WriteHostFile(temp_.path() / "HELD.TXT", "held");
  WriteHostFile(temp_.path() / "FREE.TXT", "free");
  fs::create_directory(temp_.path() / "SUB");
  // Another program holds HELD.TXT open and shares it with nobody.
  HANDLE held = CreateFileW((temp_.path() / "HELD.TXT").wstring().c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // Without this handle the cases on HELD.TXT would open the file and fail for the wrong reason,
  // so the test stops if it could not be had.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::unique_ptr<Host> host = MakeTestHost();

  struct Case {
    std::string path;
    bool create;
    int code;
  };
  // A missing file (2) is told from a missing folder on the way to it (3), even when the file is
  // to be created. A folder in the file's place is denied (5) both for reading and for creating.
  const Case cases[] = {
      {root + "/MISSING.TXT", false, 2}, {root + "/NODIR/X.TXT", false, 3},
      {root + "/NODIR/X.TXT", true, 3},  {root + "/SUB", false, 5},
      {root + "/SUB", true, 5},          {root + "/HELD.TXT", false, 5},
      {root + "/HELD.TXT", true, 5},     {root + "/NUL", false, 2},  // a device, not a file
  };
  for (const Case& c : cases) {
    OpenResult<HostFile> opened = c.create ? host->OpenCreate(c.path) : host->OpenRead(c.path);
    EXPECT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.error, c.code) << c.path << (c.create ? " created" : " read");
  }
  // A block file is the file that the search found: anything else in its
  // place is that file gone (2), a file held by another program denied (5).
  for (const auto& [name, code] :
       std::vector<std::pair<std::string, int>>{{"HELD.TXT", 5}, {"SUB", 2}, {"NUL", 2}}) {
    // The same folder SUB that gave 5 to OpenRead gives 2 here, so the two ways of opening need
    // their own mapping of this failure.
    OpenResult<HostBlockFile> opened = host->OpenBlockFile(root + "/" + name);
    EXPECT_FALSE(opened) << name << " opened";
    EXPECT_EQ(opened.error, code) << name;
  }
  // The handle has to stay open until both loops are done, since it causes their 5s on HELD.TXT.
  // It is closed before the temporary folder goes, because Windows does not delete a file held
  // without delete sharing.
  CloseHandle(held);

  // What this program opens, others may read and write meanwhile.
  OpenResult<HostFile> reading = host->OpenRead(root + "/FREE.TXT");
  ASSERT_TRUE(reading);
  OpenResult<HostBlockFile> block = host->OpenBlockFile(root + "/FREE.TXT");
  // The first file is still open at this point, so the host's own two ways of opening must also
  // allow each other.
  ASSERT_TRUE(block);
  // Asks for write access while both of the host's handles are open; Windows grants that only if
  // each of them was opened with write sharing. This call in turn shares reading, which the
  // handles already there need.
  HANDLE other =
      CreateFileW((temp_.path() / "FREE.TXT").wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(other);
  block.opened->Close();
  reading.opened->Close();
}

TEST_F(Win32HostTest, StandardInputRedirectedFromAFileIsThatFile) {
  fs::path file = temp_.path() / "CHK";
  WriteHostFile(file, "  A       .TXT  1234\r\n");
  HostOptions options;
  options.screen = &screen_;
  options.printer = &printer_;
  // The host takes its standard input from this path instead of the handle of the test process, so
  // nothing has to be redirected and restored.
  options.standard_input = HostPathOf(file);
  std::unique_ptr<Host> host = MakeHost(std::move(options));
  std::optional<HostFileStatus> status = host->Stat(HostPathOf(file), true);
  ASSERT_TRUE(status.has_value());
  // The identity ties the input to the file reached by its path, although one was opened as a
  // stream and the other only looked up.
  EXPECT_EQ(host->StandardInput().Identity(), status->identity);
  char buffer[64];
  HostTransfer read = host->StandardInput().Read(buffer, sizeof buffer);
  // The buffer has no closing zero, so the count sets the length. CR and LF both arrive, which
  // shows that the read does no text conversion.
  EXPECT_EQ(std::string(buffer, read.count), "  A       .TXT  1234\r\n");
}

// The break is raised directly, without a console. Its state belongs to the whole process, so the
// test has to end with it taken, or a later test would see a break that nobody raised for it.
TEST(Win32BreakTest, TheBreakFlagIsTakenOnce) {
  RaiseBreak();
  // Looking at the flag does not take it: TakeBreak still succeeds two lines further on.
  EXPECT_TRUE(BreakPending());
  // A wait of 0 ms only polls the event. Flag and event must agree, since code that waits sees the
  // event and code that polls sees the flag.
  EXPECT_EQ(WaitForSingleObject(BreakEvent(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(TakeBreak());
  EXPECT_FALSE(BreakPending());
  EXPECT_FALSE(TakeBreak());
  // Taking the break has reset the event along with the flag; otherwise the next wait would end at
  // once. The cast gives the constant, a signed long, the type of the result that it is compared
  // with.
  EXPECT_EQ(WaitForSingleObject(BreakEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

}  // namespace
}  // namespace velt
