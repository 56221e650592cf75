/*
 * Fills entry lists, lets WriteReport print them and compares what arrives in a file, on the test
 * screen or at the test printer with text built here. A test loads its verification file, if it
 * has one, before it adds the computed lines, then opens a channel and passes it to WriteReport
 * together with the settings. The channel decides where the text goes, while settings.output_name
 * decides whether it is paged, so a test has to choose both to match. ReportTest holds the
 * platform whose files, screen and printer the checks read afterwards, and reports written to a
 * file are also read back as verification files.
 */
#include "report/report_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/text_helpers.h"
#include "entries/verify_reader.h"
#include "support/test_platform.h"

namespace velt {
namespace {

using testing::ReadHostFile;
using testing::TestPlatform;

// The two lines that the run driver writes to the report channel first.
constexpr std::string_view kDriverLines = "\r\nIn directory C:\\WORK\r\n";

// Builds the line as a report row has it: two blanks, the name padded to twelve places, two
// blanks, the CRC. "CONFIG.SYS" with "3C4D" gives "  CONFIG  .SYS  3C4D". The padding lets a
// computed name meet the same name from a verification file.
Text<80> LineFor(std::string_view file_name, std::string_view crc) {
  return Text<80>("  " + FormatColumnName(file_name).Str() + "  " + std::string(crc));
}

// Adds the lines in the order given, which need not be sorted. A name that a loaded verification
// file already brought in gets its computed CRC beside the stored one instead of a second entry.
void AddComputed(EntryList& entries,
                 const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, crc] : files) entries.AddComputedLine(LineFor(name, crc));
}

// n files F0001 ... with distinct CRCs.
EntryList NumberedEntries(int n) {
  EntryList entries;
  // The zero-padded number makes name order equal to number order, so entry i is also the i-th
  // row. The CRC is the same number in hexadecimal: entry 10 is F0010.DAT with 000A. With n = 0
  // the list stays empty.
  for (int i = 1; i <= n; ++i) {
    char name[24];
    char crc[16];
    std::snprintf(name, sizeof name, "F%04d.DAT", i);
    std::snprintf(crc, sizeof crc, "%04X", i);
    entries.AddComputedLine(LineFor(name, crc));
  }
  return entries;
}

// GoogleTest builds a new fixture object for each test, so screen, printer and files start afresh.
// Within one test they add up, which is why some tests note counts before the call to WriteReport.
class ReportTest : public ::testing::Test {
 protected:
  // Writes the report, after the driver's two lines, to the file LIST in
  // C:'s current directory and returns the file's bytes.
  std::string ReportToFile(RunSettings settings, EntryList& entries) {
    settings.output_name = "LIST";
    std::unique_ptr<TextChannel> report_file = test_.platform().OpenTextWrite("LIST").opened;
    // An ASSERT macro returns without a value and does not compile in a function that returns a
    // string, so the failure is recorded here and the next line leaves.
    EXPECT_NE(report_file, nullptr);
    if (!report_file) return {};
    report_file->Write(kDriverLines);
    WriteReport(test_.platform(), settings, entries, *report_file);
    // The channel object still exists at this point, so the comparison also rests on WriteReport
    // having put out its last bytes before it returns.
    return ReadHostFile(test_.CurrentFolder('C') / "LIST");
  }

  // Reads the file LIST back as a verification file.
  std::vector<std::pair<std::string, std::string>> ReadBack() {
    std::unique_ptr<TextChannel> verify_file = test_.platform().OpenTextRead("LIST").opened;
    EXPECT_NE(verify_file, nullptr);
    std::vector<std::pair<std::string, std::string>> stored;
    if (!verify_file) return stored;
    EntryList entries;
    LoadVerifyFile(*verify_file, entries);
    verify_file->Close();
    // The loader puts the CRC it reads into stored_crc, whichever CRC the report meant by it.
    // Names come back in their padded form, "README  .   " for README.
    entries.ForEach(
        [&](const FileEntry& e) { stored.emplace_back(e.name.Str(), e.stored_crc.Str()); });
    return stored;
  }

  TestPlatform test_;
};

TEST_F(ReportTest, TwoColumnsToAFile) {
  EntryList entries;
  // The names go in unsorted and are expected sorted. Rows fill from left to right, so the third
  // entry stands alone in the second row, without a separator after it.
  AddComputed(entries, {{"README", "5E6F"}, {"CONFIG.SYS", "3C4D"}, {"AUTOEXEC.BAT", "1A2B"}});
  RunSettings settings;
  settings.columns = 2;
  EXPECT_EQ(ReportToFile(settings, entries), std::string(kDriverLines) +
                                                 "  File Name     CRC   |  File Name     CRC \r\n"
                                                 "  ------------  ----     ------------  ----\r\n"
                                                 "  AUTOEXEC.BAT  1A2B  |  CONFIG  .SYS  3C4D\r\n"
                                                 "  README  .     5E6F\r\n");
}

TEST_F(ReportTest, VerifyModeToAFile) {
  // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
  // before OpenTextRead. Binary mode keeps the \r\n from being turned into \r\r\n on Windows.
  std::ofstream(test_.CurrentFolder('C') / "CHECK", std::ios::binary)
      << "  AUTOEXEC.BAT  1A2B\r\n  CONFIG  .SYS  9A9B\r\n  OLD     .TXT  7F00\r\n";
  std::unique_ptr<TextChannel> verify_file = test_.platform().OpenTextRead("CHECK").opened;
  ASSERT_NE(verify_file, nullptr);
  EntryList entries;
  LoadVerifyFile(*verify_file, entries);
  verify_file->Close();
  AddComputed(entries, {{"AUTOEXEC.BAT", "1A2B"}, {"CONFIG.SYS", "3C4D"}, {"README", "5E6F"}});
  RunSettings settings;
  settings.verify_mode = true;
  settings.verify_all = true;

  // One row for each outcome: equal, different, in the verification file alone, and computed
  // alone. Asterisks fill the column whose CRC is absent, and both kinds of absence get the same
  // verdict.
  EXPECT_EQ(ReportToFile(settings, entries),
            std::string(kDriverLines) +
                "  File Name     CRC   Chek  Result\r\n"
                "  ------------  ----  ----  ---------------\r\n"
                "  AUTOEXEC.BAT  1A2B  1A2B  Comparison OK\r\n"
                "  CONFIG  .SYS  3C4D  9A9B  *** INVALID COMPARISON ***\r\n"
                "  OLD     .TXT  ****  7F00  *Missing entry*\r\n"
                "  README  .     5E6F  ****  *Missing entry*\r\n");
  // The report only reads the entries: an empty text stays empty.
  std::vector<std::string> texts;
  entries.ForEach([&](const FileEntry& e) {
    texts.push_back(e.stored_crc.Str() + "/" + e.computed_crc.Str());
  });
  // Each text is stored CRC, slash, computed CRC. OLD has nothing after the slash and README
  // nothing before it, so the asterisks of the report did not get into the entries.
  EXPECT_EQ(texts, (std::vector<std::string>{"1A2B/1A2B", "9A9B/3C4D", "7F00/", "/5E6F"}));
  // A verification report can serve as the next verification file: its CRC column is read, not
  // Chek. CONFIG.SYS therefore returns with 3C4D instead of 9A9B, and OLD, with asterisks for its
  // CRC, drops out.
  EXPECT_EQ(ReadBack(),
            (std::vector<std::pair<std::string, std::string>>{
                {"AUTOEXEC.BAT", "1A2B"}, {"CONFIG  .SYS", "3C4D"}, {"README  .   ", "5E6F"}}));
}

struct FaultCase {
  const char* what;
  bool verify_mode;
  std::string stored;  // the verification file
  std::vector<std::pair<std::string, std::string>> computed;
  // The value WriteReport should return. An entry absent on one side counts once: with A and B
  // stored but A and C computed, B and C make 2.
  std::size_t faults;
};

// What the run's exit code after a verification rests on: the rows whose
// verdict is anything but "Comparison OK".
TEST_F(ReportTest, CountsTheRowsWhoseVerdictIsNotComparisonOk) {
  for (const FaultCase& c : {
           FaultCase{"all equal", true, "  A       .     1111\r\n", {{"A", "1111"}}, 0},
           FaultCase{"one differs",
                     true,
                     "  A       .     1111\r\n  B       .     2222\r\n",
                     {{"A", "1111"}, {"B", "2223"}},
                     1},
           FaultCase{"missing on either side",
                     true,
                     "  A       .     1111\r\n  B       .     2222\r\n",
                     {{"A", "1111"}, {"C", "3333"}},
                     2},
           FaultCase{"not verifying", false, "", {{"A", "1111"}, {"B", "2222"}}, 0},
       }) {
    SCOPED_TRACE(c.what);
    // Opening the stream truncates CHECK, so nothing of the previous case remains. For the case
    // without verification it becomes an empty file, and entries lacking a stored CRC then count
    // as no fault.
    std::ofstream(test_.CurrentFolder('C') / "CHECK", std::ios::binary) << c.stored;
    std::unique_ptr<TextChannel> verify_file = test_.platform().OpenTextRead("CHECK").opened;
    ASSERT_NE(verify_file, nullptr);
    EntryList entries;
    LoadVerifyFile(*verify_file, entries);
    verify_file->Close();
    AddComputed(entries, c.computed);
    RunSettings settings;
    settings.verify_mode = c.verify_mode;
    settings.output_name = "LIST";
    std::unique_ptr<TextChannel> report_file = test_.platform().OpenTextWrite("LIST").opened;
    ASSERT_NE(report_file, nullptr);
    EXPECT_EQ(WriteReport(test_.platform(), settings, entries, *report_file), c.faults);
  }
}

struct ReadBackCase {
  const char* what;
  int columns;
  std::vector<std::string> expected_names;  // of the five files below
};
// GoogleTest finds this overload through the namespace of the type and uses it to show the
// parameter; without it, the bytes of the struct would be printed.
void PrintTo(const ReadBackCase& c, std::ostream* os) {
  *os << c.what;
}

// ReportTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ReadBackTest : public ReportTest, public ::testing::WithParamInterface<ReadBackCase> {};

// The loader takes the first name and CRC of a row and passes over the rest. Five entries in two
// columns make the rows 1-2, 3-4 and 5, so 1, 3 and 5 come back; in three columns, 1 and 4 do.
TEST_P(ReadBackTest, ReportReadsBackAsItsFirstColumn) {
  EntryList entries;
  // A name from a listing may hold any byte; a file gets it as it is.
  AddComputed(entries, {{"A.DOC", "0001"},
                        {"A1.C", "0002"},
                        {"AB", "0003"},
                        {std::string("B\a\0\xff\n.T\tX", 9), "0004"},
                        {"C.TXT", "0005"}});
  RunSettings settings;
  settings.columns = static_cast<std::int16_t>(GetParam().columns);
  ReportToFile(settings, entries);

  // The explicit lengths are needed because the name contains a zero byte, at which a plain
  // literal would end. Its nine bytes become twelve when the five before the dot are padded to
  // eight.
  std::vector<std::pair<std::string, std::string>> all = {
      {"A       .DOC", "0001"},
      {"A1      .C  ", "0002"},
      {"AB      .   ", "0003"},
      {std::string("B\a\0\xff\n   .T\tX", 12), "0004"},
      {"C       .TXT", "0005"}};
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& entry : all) {
    for (const std::string& name : GetParam().expected_names) {
      if (entry.first == name) expected.push_back(entry);
    }
  }
  // A misspelt expected name matches nothing above and would silently shorten the list; this stops
  // the test instead.
  ASSERT_EQ(expected.size(), GetParam().expected_names.size());
  EXPECT_EQ(ReadBack(), expected);
}

// The last argument turns what into part of the test name, so it must be unique within the suite
// and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Columns, ReadBackTest,
    ::testing::Values(
        ReadBackCase{"one_column",
                     1,
                     {"A       .DOC", "A1      .C  ", "AB      .   ",
                      std::string("B\a\0\xff\n   .T\tX", 12), "C       .TXT"}},
        ReadBackCase{"two_columns", 2, {"A       .DOC", "AB      .   ", "C       .TXT"}},
        ReadBackCase{"three_columns", 3, {"A       .DOC", std::string("B\a\0\xff\n   .T\tX", 12)}}),
    [](const ::testing::TestParamInfo<ReadBackCase>& info) { return info.param.what; });

// The rows of the numbered entries first to last, as the screen shows them
// (no trailing blanks) or as the report writes them (with line ends).
std::vector<std::string> ScreenRows(int first, int last, int columns) {
  std::vector<std::string> rows(2);
  for (int c = 1; c <= columns; ++c) {
    // The CRC heading is four places wide with a blank at its end. Before a separator that blank
    // remains, hence three blanks there, but at the end of a row the screen comparison drops it.
    rows[0] += c == 1 ? "  File Name     CRC" : "   |  File Name     CRC";
    rows[1] += c == 1 ? "  ------------  ----" : "     ------------  ----";
  }
  for (int i = first; i <= last; i += columns) {
    std::string row;
    // The second condition cuts the last row short: 81 to 81 in two columns gives one entry and no
    // separator. A range of 1 to 0 leaves just the two heading rows.
    for (int k = i; k < i + columns && k <= last; ++k) {
      char entry[64];
      std::snprintf(entry, sizeof entry, "%s  F%04d   .DAT  %04X", k == i ? "" : "  |", k, k);
      row += entry;
    }
    rows.push_back(row);
  }
  return rows;
}

// One column, with the heading's trailing blank that ScreenRows leaves out. The range 1 to 0 gives
// the heading alone.
std::string PrintedLines(int first, int last) {
  std::string bytes = "  File Name     CRC \r\n  ------------  ----\r\n";
  for (int i = first; i <= last; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "  F%04d   .DAT  %04X\r\n", i, i);
    bytes += row;
  }
  return bytes;
}

struct ScreenCase {
  const char* what;
  int entries;
  int columns;
  // The entries on each page that ends with the prompt, then on the last
  // page left on the screen (none: the screen ends empty).
  std::vector<std::pair<int, int>> prompted_pages;
  // No value differs from the pair 1, 0: the first expects a blank screen, the second a heading
  // without entries.
  std::optional<std::pair<int, int>> last_page;
};
void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.what;
}

class ScreenPagingTest : public ReportTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenPagingTest, PagesOnTheScreen) {
  const ScreenCase& c = GetParam();
  EntryList entries = NumberedEntries(c.entries);
  // output_name keeps its default here, and with it the report is paged for the screen.
  RunSettings settings;
  settings.columns = static_cast<std::int16_t>(c.columns);
  std::unique_ptr<TextChannel> report_file = test_.platform().OpenScreen();
  report_file->Write(kDriverLines);  // cleared away with the rest of the run's screen
  int clears_before = test_.screen().clears;

  WriteReport(test_.platform(), settings, entries, *report_file);

  std::vector<std::vector<std::string>> expected_at_key;
  for (auto [first, last] : c.prompted_pages) {
    expected_at_key.push_back(ScreenRows(first, last, c.columns));
    expected_at_key.back().push_back("More --");
  }
  EXPECT_EQ(test_.screen().shown_at_key, expected_at_key);
  // One clear comes before the first page and one after each prompt. 120 entries in three columns
  // fill two pages, so three clears are expected.
  EXPECT_EQ(test_.screen().clears - clears_before, 1 + static_cast<int>(c.prompted_pages.size()));
  std::vector<std::string> expected_last;
  if (c.last_page) expected_last = ScreenRows(c.last_page->first, c.last_page->second, c.columns);
  EXPECT_EQ(test_.screen().Rows(), expected_last);
}

// A page holds 20 rows, thus 20, 40 or 60 entries by columns. The prompt comes as soon as the
// twentieth row is written, even if no entry follows; the screen is then cleared and gets no new
// heading. 19 entries stay below that and bring no prompt.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenPagingTest,
    ::testing::Values(
        ScreenCase{"empty_list", 0, 1, {}, std::pair(1, 0)},
        ScreenCase{"one_page", 19, 1, {}, std::pair(1, 19)},
        ScreenCase{"twenty_one_entries", 21, 1, {{1, 20}}, std::pair(21, 21)},
        ScreenCase{"last_row_fills_the_page", 20, 1, {{1, 20}}, std::nullopt},
        ScreenCase{"two_columns", 81, 2, {{1, 40}, {41, 80}}, std::pair(81, 81)},
        ScreenCase{"three_columns_fill_two_pages", 120, 3, {{1, 60}, {61, 120}}, std::nullopt}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.what; });

struct PrinterCase {
  const char* what;
  int entries;
  std::string expected;  // after the driver's two lines
};
void PrintTo(const PrinterCase& c, std::ostream* os) {
  *os << c.what;
}

class PrinterPagingTest : public ReportTest, public ::testing::WithParamInterface<PrinterCase> {};

TEST_P(PrinterPagingTest, PagesOnThePrinter) {
  EntryList entries = NumberedEntries(GetParam().entries);
  RunSettings settings;
  // The name in the settings turns on the printer's paging; the channel itself is opened as PRN.
  // UnpagedTest uses the same channel with PRN in the settings and gets no form feeds.
  settings.output_name = "LST:";
  std::unique_ptr<TextChannel> report_file = test_.platform().OpenTextWrite("PRN").opened;
  ASSERT_NE(report_file, nullptr);
  report_file->Write(kDriverLines);
  int clears_before = test_.screen().clears;

  WriteReport(test_.platform(), settings, entries, *report_file);

  ASSERT_EQ(test_.printer().jobs.size(), 1u);
  EXPECT_EQ(test_.printer().jobs[0], std::string(kDriverLines) + GetParam().expected);
  EXPECT_EQ(test_.screen().clears, clears_before);
  EXPECT_TRUE(test_.screen().shown_at_key.empty());
}

// A page takes 58 entries. A full page is followed by a form feed at once and the end of the
// report adds another, so 58 entries end in two. The heading is repeated only when a further entry
// comes: 59 start a second page, 117 = 2 * 58 + 1 a third.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterPagingTest,
    ::testing::Values(PrinterCase{"empty_list", 0, PrintedLines(1, 0) + "\f"},
                      PrinterCase{"last_row_fills_the_page", 58, PrintedLines(1, 58) + "\f\f"},
                      PrinterCase{"second_page", 59,
                                  PrintedLines(1, 58) + "\f" + PrintedLines(59, 59) + "\f"},
                      PrinterCase{"third_page", 117,
                                  PrintedLines(1, 58) + "\f" + PrintedLines(59, 116) + "\f" +
                                      PrintedLines(117, 117) + "\f"}),
    [](const ::testing::TestParamInfo<PrinterCase>& info) { return info.param.what; });

TEST_F(ReportTest, FirstPrintedPageCarriesTheDriverLines) {
  EntryList entries = NumberedEntries(100);
  RunSettings settings;
  settings.output_name = "LST:";
  std::unique_ptr<TextChannel> report_file = test_.platform().OpenTextWrite("PRN").opened;
  ASSERT_NE(report_file, nullptr);
  report_file->Write(kDriverLines);
  WriteReport(test_.platform(), settings, entries, *report_file);
  ASSERT_EQ(test_.printer().jobs.size(), 1u);
  const std::string& job = test_.printer().jobs[0];
  std::string first_page = job.substr(0, job.find('\f'));
  // Two line ends from the driver's text, two from the heading and 58 entries make 62. The
  // driver's lines come on top of the page's count and take no entry's place.
  EXPECT_EQ(std::count(first_page.begin(), first_page.end(), '\n'), 62);
}

// Names other than "CON:" and "LST:" are not paged, even when they name the
// screen or the printer in another form.
class UnpagedTest : public ReportTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnpagedTest, OneHeaderNoPromptNoFormFeed) {
  const std::string name = GetParam();
  // 150 entries exceed both the 20 rows of a screen page and the 58 of a printed one, so paging of
  // either kind would show in the output.
  EntryList entries = NumberedEntries(150);
  RunSettings settings;
  settings.output_name = name;
  std::unique_ptr<TextChannel> report_file = test_.platform().OpenTextWrite(name).opened;
  ASSERT_NE(report_file, nullptr);
  int clears_before = test_.screen().clears;
  // The screen's text accumulates, so the comparison for CON starts from this length.
  std::size_t screen_before = test_.screen().written.size();

  WriteReport(test_.platform(), settings, entries, *report_file);

  std::string output;
  if (name == "CON") {
    output = test_.screen().written.substr(screen_before);
  } else if (name == "PRN") {
    ASSERT_EQ(test_.printer().jobs.size(), 1u);
    output = test_.printer().jobs[0];
  } else {
    output = ReadHostFile(test_.CurrentFolder('C') / name);
  }
  EXPECT_EQ(output, PrintedLines(1, 150));
  EXPECT_EQ(test_.screen().clears, clears_before);
  EXPECT_TRUE(test_.screen().shown_at_key.empty());
}

INSTANTIATE_TEST_SUITE_P(Names, UnpagedTest, ::testing::Values("LIST", "CON", "PRN"));

}  // namespace
}  // namespace velt
