// The entry list: one entry per distinct ColumnName, in name order, with the
// CRC text stored in a verification file and the one computed in this run.
#ifndef VELT_ENTRIES_ENTRY_LIST_H_
#define VELT_ENTRIES_ENTRY_LIST_H_

#include <cstddef>
#include <cstdint>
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
// is no case folding. An insertion or a search costs O(log n).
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

  // Parses computed_line; when it is valid, adds it as a computed entry.
  void AddComputedLine(const Text<80>& computed_line);

  std::size_t Size() const;
  bool Empty() const { return Size() == 0; }

  // Calls visit(const FileEntry&) for every entry in name order.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (const auto& [name, entry] : entries_) visit(entry);
  }

 private:
  std::map<NameKey, FileEntry> entries_;
};

}  // namespace velt

#endif  // VELT_ENTRIES_ENTRY_LIST_H_
