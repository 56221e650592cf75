#include "entries/entry_list.h"

#include "driver/text_helpers.h"

namespace velt {

void EntryList::Clear() {
  entries_.clear();
  NewEntry.reset();
}

void EntryList::NewStoredEntry(const ParseFields& fields) {
  NewEntry = FileEntry{fields.LineName, fields.LineCrc, Text<4>()};
}

void EntryList::NewComputedEntry(const ParseFields& fields) {
  NewEntry = FileEntry{fields.LineName, Text<4>(), fields.LineCrc};
}

void EntryList::InsertEntry() {
  if (!NewEntry) return;
  auto [at, inserted] = entries_.try_emplace(NewEntry->Name, *NewEntry);
  if (!inserted) {
    // Same name: the entry keeps its name and its stored text (all
    // verification files are read before any CRC is computed, so a repeated
    // stored line is lost) and takes the arriving computed text, even an
    // empty one.
    at->second.ComputedCrc = NewEntry->ComputedCrc;
  }
  NewEntry.reset();
}

bool EntryList::FindEntry(std::string_view file_name) const {
  return entries_.contains(FormatColumnName(file_name));
}

void EntryList::AddComputedLine(const Text<80>& ComputedLine) {
  ParseFields fields;
  if (!ParseListingLine(ComputedLine, fields)) return;
  NewComputedEntry(fields);
  InsertEntry();
}

std::size_t EntryList::Size() const {
  return entries_.size();
}

}  // namespace velt
