// The report: column header, rows in one to three columns or with verdicts,
// paged on the screen and the printer.
#ifndef VELT_REPORT_REPORT_WRITER_H_
#define VELT_REPORT_REPORT_WRITER_H_

#include <cstddef>

#include "base/run_settings.h"
#include "entries/entry_list.h"
#include "platform/platform.h"

namespace velt {

// Writes the two header lines for settings.columns and settings.verify_mode.
void WriteColumnHeader(const RunSettings& settings, TextChannel& report_file);

// Writes the whole report to report_file and closes it; an empty CRC text
// is shown as "****". Returns how many rows have a verdict other
// than "Comparison OK": 0 outside verify mode.
std::size_t WriteReport(Platform& platform, const RunSettings& settings, const EntryList& entries,
                        TextChannel& report_file);

}  // namespace velt

#endif  // VELT_REPORT_REPORT_WRITER_H_
