#include "entries/verify_reader.h"

namespace velt {

namespace {

// Characters of a line that are kept; the rest of the line is skipped.
constexpr std::size_t kVerifyLineLimit = 127;

}  // namespace

bool ReadVerifyLine(TextChannel& verify_file, std::string& VerifyLine, ParseFields& fields) {
  if (verify_file.Eof()) return false;
  verify_file.ReadLn(VerifyLine, kVerifyLineLimit);
  return ParseLine(VerifyLine, fields);
}

void LoadVerifyFile(TextChannel& verify_file, EntryList& entries) {
  std::string VerifyLine;
  VerifyLine.reserve(kVerifyLineLimit + 1);
  ParseFields fields;
  while (!verify_file.Eof()) {
    if (!ReadVerifyLine(verify_file, VerifyLine, fields)) continue;
    entries.NewStoredEntry(fields);
    entries.InsertEntry();
  }
}

}  // namespace velt
