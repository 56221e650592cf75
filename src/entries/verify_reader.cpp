#include "entries/verify_reader.h"

namespace velt {

namespace {

// Characters of a line that are kept; the rest of the line is skipped.
constexpr std::size_t kVerifyLineLimit = 127;

}  // namespace

bool ReadVerifyLine(TextChannel& verify_file, std::string& verify_line, ParseFields& fields) {
  if (verify_file.Eof()) return false;
  verify_file.ReadLn(verify_line, kVerifyLineLimit);
  return ParseListingLine(verify_line, fields);
}

void LoadVerifyFile(TextChannel& verify_file, EntryList& entries) {
  std::string verify_line;
  verify_line.reserve(kVerifyLineLimit + 1);
  ParseFields fields;
  while (!verify_file.Eof()) {
    if (ReadVerifyLine(verify_file, verify_line, fields)) entries.InsertStoredEntry(fields);
  }
}

}  // namespace velt
