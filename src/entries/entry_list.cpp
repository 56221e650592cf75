#include "entries/entry_list.h"

#include <iterator>
#include <tuple>

#include "base/text_helpers.h"

namespace velt {

void EntryList::Clear() {
  entries_.clear();
}

void EntryList::InsertEntry(const FileEntry& entry) {
  // A listing written by an earlier run comes in name order: trying the end
  // first makes such an insertion cost constant time.
  NameKey key(entry.name.View());
  auto at = entries_.end();
  bool inserted = false;
  if (entries_.empty() || std::prev(entries_.end())->first < key) {
    at = entries_.emplace_hint(entries_.end(), key, entry);
    inserted = true;
  } else {
    std::tie(at, inserted) = entries_.try_emplace(key, entry);
  }
  if (!inserted) {
    // Same name: the entry keeps its name and its stored text (all
    // verification files are read before any CRC is computed, so a repeated
    // stored line is lost) and takes the arriving computed text, even an
    // empty one.
    at->second.computed_crc = entry.computed_crc;
  }
}

void EntryList::InsertStoredEntry(const ParseFields& fields) {
  InsertEntry(FileEntry{fields.line_name, fields.line_crc, Text<4>()});
}

bool EntryList::FindEntry(std::string_view file_name) const {
  return entries_.contains(NameKey(FormatColumnName(file_name).View()));
}

void EntryList::AddComputedLine(const Text<80>& computed_line) {
  ParseFields fields;
  if (!ParseListingLine(computed_line, fields)) return;
  InsertEntry(FileEntry{fields.line_name, Text<4>(), fields.line_crc});
}

std::size_t EntryList::Size() const {
  return entries_.size();
}

}  // namespace velt
