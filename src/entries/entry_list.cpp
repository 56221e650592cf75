#include "entries/entry_list.h"

#include <iterator>
#include <tuple>

#include "base/text_helpers.h"

namespace velt {

void EntryList::Clear() {
  entries_.clear();
  new_entry_.reset();
}

void EntryList::NewStoredEntry(const ParseFields& fields) {
  new_entry_ = FileEntry{fields.line_name, fields.line_crc, Text<4>()};
}

void EntryList::NewComputedEntry(const ParseFields& fields) {
  new_entry_ = FileEntry{fields.line_name, Text<4>(), fields.line_crc};
}

void EntryList::InsertEntry() {
  if (!new_entry_) return;
  // A listing written by an earlier run comes in name order: trying the end
  // first makes such an insertion cost constant time.
  NameKey key(new_entry_->name.View());
  auto at = entries_.end();
  bool inserted = false;
  if (entries_.empty() || std::prev(entries_.end())->first < key) {
    at = entries_.emplace_hint(entries_.end(), key, *new_entry_);
    inserted = true;
  } else {
    std::tie(at, inserted) = entries_.try_emplace(key, *new_entry_);
  }
  if (!inserted) {
    // Same name: the entry keeps its name and its stored text (all
    // verification files are read before any CRC is computed, so a repeated
    // stored line is lost) and takes the arriving computed text, even an
    // empty one.
    at->second.computed_crc = new_entry_->computed_crc;
  }
  new_entry_.reset();
}

bool EntryList::FindEntry(std::string_view file_name) const {
  return entries_.contains(NameKey(FormatColumnName(file_name).View()));
}

void EntryList::AddComputedLine(const Text<80>& computed_line) {
  ParseFields fields;
  if (!ParseListingLine(computed_line, fields)) return;
  NewComputedEntry(fields);
  InsertEntry();
}

std::size_t EntryList::Size() const {
  return entries_.size();
}

}  // namespace velt
