/*
 * Reads velt's text output into names, rows and a reason for stopping. The three public functions
 * each split their text with Lines and walk it once; lines that fit no expected form are passed
 * over without a report. Names from listings and from reports both go through FileOfColumn, so a
 * file is spelled the same in either. Nothing is kept between calls.
 */
#include "tree/velt_output.h"

#include "entries/listing_line.h"

namespace velt::tree {
namespace {

// The lines of a text, without their CR LF or LF.
std::vector<std::string_view> Lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. A final line end adds no
  // empty line: "A\r\n\r\nB\r\n" gives "A", "" and "B".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "NOTE    .TXT" as "NOTE.TXT".
std::string FileOfColumn(std::string_view column) {
  std::string_view base = column.substr(0, 8);
  // The size test keeps substr from throwing on a column shorter than nine characters.
  std::string_view extension = column.size() > 9 ? column.substr(9) : std::string_view();
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  while (!extension.empty() && extension.back() == ' ') extension.remove_suffix(1);
  std::string name(base);
  if (!extension.empty()) name += "." + std::string(extension);
  return name;
}

}  // namespace

std::vector<std::string> ListedFiles(std::string_view listing) {
  std::vector<std::string> files;
  for (std::string_view line : Lines(listing)) {
    ParseFields fields;
    if (ParseListingLine(line, fields)) files.push_back(FileOfColumn(fields.line_name.View()));
  }
  return files;
}

VerifyRows ReadVerifyReport(std::string_view report) {
  // A row: two blanks, the name in columns 3 to 14, the CRC found in 17 to
  // 20, the listed one in 23 to 26 ("****" for none), the result from 29.
  VerifyRows rows;
  for (std::string_view line : Lines(report)) {
    // From 29 characters on, all the cuts below lie inside the line.
    if (line.size() < 29 || line.substr(0, 2) != "  ") continue;
    std::string name = FileOfColumn(line.substr(2, 12));
    std::string_view found = line.substr(16, 4);
    std::string_view listed = line.substr(22, 4);
    std::string_view result = line.substr(28);
    if (result == "Comparison OK") {
      rows.ok.push_back(name);
    } else if (result == "*** INVALID COMPARISON ***") {
      rows.changed.push_back(name);
    } else if (result == "*Missing entry*") {
      // The found CRC is tested first, so a row with "****" in both places counts as missing.
      if (found == "****") {
        rows.missing.push_back(name);
      } else if (listed == "****") {
        rows.added.push_back(name);
      }
    }
  }
  return rows;
}

std::string StopLine(std::string_view screen) {
  std::string_view last;
  for (std::string_view line : Lines(screen)) {
    // A later match replaces an earlier one: the last such line is given.
    if (line.find("Runtime error ") != std::string_view::npos || line.ends_with("Aborting...")) {
      last = line;
    }
  }
  std::size_t start = last.find("Runtime error ");
  if (start != std::string_view::npos) last.remove_prefix(start);
  return std::string(last);
}

}  // namespace velt::tree
