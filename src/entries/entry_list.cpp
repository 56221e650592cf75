#include "entries/entry_list.h"

#include <algorithm>

#include "base/text_helpers.h"

namespace velt {

void EntryList::Clear() {
  in_order_.clear();
  others_.clear();
  insert_hint_ = 0;
}

std::size_t EntryList::InOrderPlace(const NameKey& key, std::size_t hint) const {
  for (std::size_t place : {hint, hint + 1}) {
    if (place <= in_order_.size() && (place == in_order_.size() || !(in_order_[place].key < key)) &&
        (place == 0 || in_order_[place - 1].key < key)) {
      return place;
    }
  }
  return static_cast<std::size_t>(
      std::lower_bound(
          in_order_.begin(), in_order_.end(), key,
          [](const InOrder& in_order, const NameKey& name) { return in_order.key < name; }) -
      in_order_.begin());
}

void EntryList::InsertEntry(const FileEntry& entry) {
  const NameKey key(entry.name.View());
  FileEntry* same = nullptr;
  if (in_order_.empty() || in_order_.back().key < key) {
    // After every entry that came in order, and so after every other entry
    // too (each came before one in order).
    in_order_.push_back({key, entry});
  } else if (insert_hint_ = InOrderPlace(key, insert_hint_); in_order_[insert_hint_].key == key) {
    same = &in_order_[insert_hint_].entry;
  } else if (auto [other, inserted] = others_.try_emplace(key, entry); !inserted) {
    same = &other->second;
  }
  if (same != nullptr) {
    // Same name: the entry keeps its name and its stored text (all
    // verification files are read before any CRC is computed, so a repeated
    // stored line is lost) and takes the arriving computed text, even an
    // empty one.
    same->computed_crc = entry.computed_crc;
  }
}

void EntryList::InsertStoredEntry(const ParseFields& fields) {
  InsertEntry(FileEntry{fields.line_name, fields.line_crc, Text<4>()});
}

bool EntryList::FindEntry(std::string_view file_name) const {
  std::size_t hint = 0;
  return FindEntry(file_name, hint);
}

bool EntryList::FindEntry(std::string_view file_name, std::size_t& hint) const {
  const NameKey key(FormatColumnName(file_name).View());
  hint = InOrderPlace(key, hint);
  return (hint < in_order_.size() && in_order_[hint].key == key) || others_.contains(key);
}

void EntryList::AddComputedLine(const Text<80>& computed_line) {
  ParseFields fields;
  if (!ParseListingLine(computed_line, fields)) return;
  InsertEntry(FileEntry{fields.line_name, Text<4>(), fields.line_crc});
}

std::size_t EntryList::Size() const {
  return in_order_.size() + others_.size();
}

}  // namespace velt
