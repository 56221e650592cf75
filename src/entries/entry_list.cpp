#include "entries/entry_list.h"

#include <algorithm>

#include "base/text_helpers.h"

namespace velt {

void EntryList::Clear() {
  in_order_.clear();
  others_.clear();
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
  const NameKey key(new_entry_->name.View());
  FileEntry* same = nullptr;
  if (in_order_.empty() || in_order_.back().key < key) {
    // After every entry that came in order, and so after every other entry
    // too (each came before one in order).
    in_order_.push_back({key, *new_entry_});
  } else if (auto at = std::lower_bound(
                 in_order_.begin(), in_order_.end(), key,
                 [](const InOrder& entry, const NameKey& name) { return entry.key < name; });
             at->key == key) {
    same = &at->entry;
  } else if (auto [other, inserted] = others_.try_emplace(key, *new_entry_); !inserted) {
    same = &other->second;
  }
  if (same != nullptr) {
    // Same name: the entry keeps its name and its stored text (all
    // verification files are read before any CRC is computed, so a repeated
    // stored line is lost) and takes the arriving computed text, even an
    // empty one.
    same->computed_crc = new_entry_->computed_crc;
  }
  new_entry_.reset();
}

bool EntryList::FindEntry(std::string_view file_name) const {
  const NameKey key(FormatColumnName(file_name).View());
  auto at =
      std::lower_bound(in_order_.begin(), in_order_.end(), key,
                       [](const InOrder& entry, const NameKey& name) { return entry.key < name; });
  return (at != in_order_.end() && at->key == key) || others_.contains(key);
}

void EntryList::AddComputedLine(const Text<80>& computed_line) {
  ParseFields fields;
  if (!ParseListingLine(computed_line, fields)) return;
  NewComputedEntry(fields);
  InsertEntry();
}

std::size_t EntryList::Size() const {
  return in_order_.size() + others_.size();
}

}  // namespace velt
