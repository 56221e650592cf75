#include "entries/verify_reader.h"

namespace velt {

namespace {

// Characters of a line that are kept; the rest of the line is skipped.
constexpr std::size_t kVerifyLineLimit = 127;

}  // namespace

bool ReadVerifyLine(TextChannel& VerifyFile, std::string& VerifyLine, ParseFields& fields) {
  if (VerifyFile.Eof()) return false;
  VerifyFile.ReadLn(VerifyLine, kVerifyLineLimit);
  return ParseLine(VerifyLine, fields);
}

void LoadVerifyFile(TextChannel& VerifyFile, EntryList& entries) {
  std::string VerifyLine;
  VerifyLine.reserve(kVerifyLineLimit + 1);
  ParseFields fields;
  while (!VerifyFile.Eof()) {
    if (!ReadVerifyLine(VerifyFile, VerifyLine, fields)) continue;
    entries.NewStoredEntry(fields);
    entries.InsertEntry();
  }
}

}  // namespace velt
