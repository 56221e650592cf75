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
  return settings.Columns >= 1 && settings.Columns <= 3 ? settings.Columns : 1;
}

std::string_view Verdict(const FileEntry& entry) {
  if (entry.StoredCrc == kMissing || entry.ComputedCrc == kMissing) return "*Missing entry*";
  if (entry.StoredCrc == entry.ComputedCrc) return "Comparison OK";
  return "*** INVALID COMPARISON ***";
}

}  // namespace

void WriteColumnHeader(const RunSettings& settings, TextChannel& ReportFile) {
  int columns = ReportColumns(settings);
  for (int c = 1; c <= columns; ++c) {
    ReportFile.Write("  File Name     CRC ");
    if (settings.VerifyMode) ReportFile.Write("  Chek  Result");
    if (c == columns) {
      ReportFile.WriteLn();
    } else {
      ReportFile.Write("  |");
    }
  }
  for (int c = 1; c <= columns; ++c) {
    ReportFile.Write("  ------------  ----");
    if (settings.VerifyMode) ReportFile.Write("  ----  ---------------");
    if (c == columns) {
      ReportFile.WriteLn();
    } else {
      ReportFile.Write("   ");
    }
  }
}

void WriteReport(Platform& platform, const RunSettings& settings, EntryList& entries,
                 TextChannel& ReportFile) {
  const bool on_screen = settings.OutputName == kScreenName;
  const bool on_printer = settings.OutputName == kPrinterName;
  const bool paging = on_screen || on_printer;
  const std::uint8_t page_length = on_screen ? kScreenPageLength : kPrinterPageLength;
  const int columns = ReportColumns(settings);

  if (on_screen) platform.ClearScreen();

  // page_line counts the lines of the current page modulo the page length:
  // 0 means the page has just become full. The two header lines are on it.
  std::uint8_t page_line = 2;
  int column = 0;
  auto advance_page_line = [&] {
    if (paging) page_line = static_cast<std::uint8_t>((page_line + 1) % page_length);
  };

  WriteColumnHeader(settings, ReportFile);

  std::size_t left = entries.Size();
  std::string row;
  entries.ForEach([&](FileEntry& entry) {
    --left;
    if (paging && page_line == 0) {
      WriteColumnHeader(settings, ReportFile);
      page_line = 2;
    }
    if (entry.StoredCrc.Empty()) entry.StoredCrc = kMissing;
    if (entry.ComputedCrc.Empty()) entry.ComputedCrc = kMissing;

    row.assign("  ");
    row.append(entry.Name.View());
    row.append("  ");
    row.append(entry.ComputedCrc.View());

    if (settings.VerifyMode) {
      row.append("  ");
      row.append(entry.StoredCrc.View());
      row.append("  ");
      row.append(Verdict(entry));
      ReportFile.WriteLn(row);
      advance_page_line();
    } else {
      column = (column + 1) % columns;
      if (column == 0 || left == 0) {
        advance_page_line();
        ReportFile.WriteLn(row);
      } else {
        row.append("  |");
        ReportFile.Write(row);
      }
    }

    if (page_line == 0) {
      if (on_screen) {
        ReportFile.Write("More -- ");
        platform.ReadKey();
        platform.ClearScreen();
      } else {
        ReportFile.WriteChar(kFormFeed);
      }
    }
  });

  if (on_printer) ReportFile.WriteChar(kFormFeed);
  ReportFile.Close();
}

}  // namespace velt
