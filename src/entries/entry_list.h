// The entry list: one entry per distinct ColumnName, in name order, with the
// CRC text stored in a verification file and the one computed in this run.
#ifndef VELT_ENTRIES_ENTRY_LIST_H_
#define VELT_ENTRIES_ENTRY_LIST_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string_view>

#include "base/name_key.h"
#include "base/text.h"
#include "entries/listing_line.h"

namespace velt {

struct FileEntry {
  Text<12> name;
  Text<4> stored_crc;
  Text<4> computed_crc;
};

// Names are ordered by their unsigned bytes, a shorter prefix first; there
// is no case folding. An insertion or a search costs O(log n); an entry that
// comes after every entry before it, as the files of a directory search and
// the lines of a listing written by an earlier run mostly do, is appended
// in constant time, without a block of memory of its own.
class EntryList {
 public:
  // Empties the list.
  void Clear();

  // Puts entry in name order, or merges it into the entry of the same name:
  // that entry keeps its name and stored_crc and takes entry.computed_crc.
  void InsertEntry(const FileEntry& entry);

  // Inserts the parse fields of a valid line of a verification file as a
  // stored CRC.
  void InsertStoredEntry(const ParseFields& fields);

  // Whether an entry's Name equals FormatColumnName(file_name).
  bool FindEntry(std::string_view file_name) const;
  // The same, for a caller that asks for names in name order, as a walk
  // over a directory search does: hint, its own, starts at 0 and tells
  // where it came to, so that each look starts there.
  bool FindEntry(std::string_view file_name, std::size_t& hint) const;

  // Parses computed_line; when it is valid, adds it as a computed entry.
  void AddComputedLine(const Text<80>& computed_line);

  std::size_t Size() const;
  bool Empty() const { return Size() == 0; }

  // Calls visit(const FileEntry&) for every entry in name order.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    auto other = others_.begin();
    for (const InOrder& in_order : in_order_) {
      for (; other != others_.end() && other->first < in_order.key; ++other) visit(other->second);
      visit(in_order.entry);
    }
    for (; other != others_.end(); ++other) visit(other->second);
  }

 private:
  struct InOrder {
    NameKey key;
    FileEntry entry;
  };

  // The place of the first entry in order whose key is not below key;
  // the places hint and hint + 1 are tried first.
  std::size_t InOrderPlace(const NameKey& key, std::size_t hint) const;
  // The entries that came in name order, each after all before it, and the
  // others; no name is in both.
  std::deque<InOrder> in_order_;
  std::map<NameKey, FileEntry> others_;
  // Where the last insertion that was not an append came to.
  std::size_t insert_hint_ = 0;
};

}  // namespace velt

#endif  // VELT_ENTRIES_ENTRY_LIST_H_
