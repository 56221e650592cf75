// Any bytes as a verification file: read into the entry list, merged with
// computed lines, written as a one-column report and read back.
//
// What must hold for every input: each entry is a well-formed listing entry
// in strictly ascending name order, and a report written to a file reads
// back as exactly the entries it lists.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/run_settings.h"
#include "entries/entry_list.h"
#include "entries/listing_line.h"
#include "entries/verify_reader.h"
#include "report/report_writer.h"
#include "support/memory_channel.h"
#include "support/test_platform.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

using NameAndCrc = std::pair<std::string, std::string>;

std::vector<NameAndCrc> Contents(velt::EntryList& entries, bool computed) {
  std::vector<NameAndCrc> contents;
  entries.ForEach([&](const velt::FileEntry& entry) {
    contents.emplace_back(entry.name.Str(),
                          computed ? entry.computed_crc.Str() : entry.stored_crc.Str());
  });
  return contents;
}

void CheckEntries(velt::EntryList& entries) {
  const velt::FileEntry* previous = nullptr;
  entries.ForEach([&](const velt::FileEntry& entry) {
    Require(entry.name.Length() == 12, "a name has 12 characters");
    Require(entry.name[8] == '.', "a name has its dot in position 9");
    for (char c : entry.name.View()) {
      Require(c != '\r' && c != '\x1a', "no line end or end mark inside a name");
    }
    Require(velt::CrcIsHex(entry.stored_crc), "a stored CRC is four hex digits");
    Require(entry.computed_crc.Empty(), "nothing computed yet");
    if (previous) Require(previous->name.View() < entry.name.View(), "names ascend strictly");
    previous = &entry;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  velt::testing::MemoryChannel verify_file(input);
  velt::EntryList entries;
  velt::LoadVerifyFile(verify_file, entries);
  CheckEntries(entries);
  std::vector<NameAndCrc> stored = Contents(entries, false);

  // Today's run computes the same CRC for every listed name.
  for (const NameAndCrc& entry : stored) {
    std::string line = "  " + entry.first + "  " + entry.second;
    velt::Text<80> computed_line = std::string_view(line);
    entries.AddComputedLine(computed_line);
  }
  Require(entries.Size() == stored.size(), "a computed line merges into its stored entry");
  Require(Contents(entries, true) == stored, "the computed CRC lands in the stored entry");

  // A one-column report to a file reads back as exactly its rows. A report
  // to a file asks nothing of the platform; one test platform serves the
  // whole fuzzing process.
  static velt::testing::TestPlatform test_platform;
  velt::RunSettings settings;
  settings.output_name = "LISTING";
  velt::testing::MemoryChannel report_file;
  velt::WriteReport(test_platform.platform(), settings, entries, report_file);
  Require(report_file.closed, "the report is closed");

  velt::testing::MemoryChannel ReadBack(report_file.written);
  velt::EntryList read_back;
  velt::LoadVerifyFile(ReadBack, read_back);
  Require(Contents(read_back, false) == stored, "the report reads back as its entries");
  return 0;
}
