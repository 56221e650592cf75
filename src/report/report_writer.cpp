/*
 * Turns the entry list into report lines and returns the number of rows whose verdict is not a
 * match. WriteReport visits the entries once, and a line counter that wraps to zero links two
 * steps: the row that fills a page ends it, and the next entry, if there is one, starts a new page
 * with a fresh header. Paging applies only when the output name is one of the two device names;
 * other outputs get a single header and unbroken rows. The channel is closed before returning.
 */
#include "report/report_writer.h"

#include <cstdint>
#include <string>

namespace velt {

namespace {

constexpr std::string_view kScreenName = "CON:";
constexpr std::string_view kPrinterName = "LST:";
constexpr std::uint8_t kScreenPageLength = 22;
constexpr std::uint8_t kPrinterPageLength = 60;
constexpr char kFormFeed = '\x0C';
constexpr std::string_view kMissing = "****";

// The number of columns to lay out. The command line only ever sets 1 to 3;
// anything else falls back to one column rather than dividing by zero.
int ReportColumns(const RunSettings& settings) {
  return settings.columns >= 1 && settings.columns <= 3 ? settings.columns : 1;
}

constexpr std::string_view kComparisonOk = "Comparison OK";

// A CRC text as its column shows it: "****" where there is none.
std::string_view Shown(const Text<4>& crc) {
  return crc.Empty() ? kMissing : crc.View();
}

std::string_view Verdict(const FileEntry& entry) {
  // This must come before the comparison: two empty CRC texts could otherwise pass as equal and
  // count as a match.
  if (entry.stored_crc.Empty() || entry.computed_crc.Empty()) return "*Missing entry*";
  if (entry.stored_crc == entry.computed_crc) return kComparisonOk;
  return "*** INVALID COMPARISON ***";
}

}  // namespace

void WriteColumnHeader(const RunSettings& settings, TextChannel& report_file) {
  int columns = ReportColumns(settings);
  for (int c = 1; c <= columns; ++c) {
    report_file.Write("  File Name     CRC ");
    if (settings.verify_mode) report_file.Write("  Chek  Result");
    if (c == columns) {
      report_file.WriteLn();
    } else {
      report_file.Write("  |");
    }
  }
  for (int c = 1; c <= columns; ++c) {
    report_file.Write("  ------------  ----");
    if (settings.verify_mode) report_file.Write("  ----  ---------------");
    if (c == columns) {
      report_file.WriteLn();
    } else {
      report_file.Write("   ");
    }
  }
}

std::size_t WriteReport(Platform& platform, const RunSettings& settings, const EntryList& entries,
                        TextChannel& report_file) {
  // The output name is compared here, not the channel, so the name in the settings must describe
  // where report_file really writes.
  const bool on_screen = settings.output_name == kScreenName;
  const bool on_printer = settings.output_name == kPrinterName;
  const bool paging = on_screen || on_printer;
  const std::uint8_t page_length = on_screen ? kScreenPageLength : kPrinterPageLength;
  const int columns = ReportColumns(settings);

  if (on_screen) platform.ClearScreen();

  // page_line counts the lines of the current page modulo the page length:
  // 0 means the page has just become full. The two header lines are on it.
  std::uint8_t page_line = 2;
  int column = 0;
  auto advance_page_line = [&] {
    // Two header lines plus 20 rows fill a screen page: the counter goes from 21 to 22 % 22 = 0. A
    // printer page takes 58 rows. Without paging the counter stays at 2, so no page break can
    // occur.
    if (paging) page_line = static_cast<std::uint8_t>((page_line + 1) % page_length);
  };

  WriteColumnHeader(settings, report_file);

  std::size_t left = entries.Size();
  std::size_t faults = 0;
  std::string row;
  entries.ForEach([&](const FileEntry& entry) {
    // Counted down before the row is built, so it is 0 while the last entry is handled.
    --left;
    if (paging && page_line == 0) {
      WriteColumnHeader(settings, report_file);
      page_line = 2;
    }
    row.assign("  ");
    // Nothing is padded here: the columns line up only if the name already fills the 12 characters
    // under its dashes.
    row.append(entry.name.View());
    row.append("  ");
    row.append(Shown(entry.computed_crc));

    if (settings.verify_mode) {
      row.append("  ");
      row.append(Shown(entry.stored_crc));
      row.append("  ");
      const std::string_view verdict = Verdict(entry);
      if (verdict != kComparisonOk) ++faults;
      row.append(verdict);
      report_file.WriteLn(row);
      advance_page_line();
    } else {
      column = (column + 1) % columns;
      // The last entry ends its line even when the row is not full. With 3 columns, 7 entries give
      // lines of 3, 3 and 1: the seventh leaves column at 1, but left is 0.
      if (column == 0 || left == 0) {
        advance_page_line();
        report_file.WriteLn(row);
      } else {
        row.append("  |");
        report_file.Write(row);
      }
    }

    if (page_line == 0) {
      if (on_screen) {
        report_file.Write("More -- ");
        platform.ReadKey();
        platform.ClearScreen();
      } else {
        report_file.WriteChar(kFormFeed);
      }
    }
  });

  if (on_printer) report_file.WriteChar(kFormFeed);
  report_file.Close();
  return faults;
}

}  // namespace velt
