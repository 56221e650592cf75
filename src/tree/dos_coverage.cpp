/*
 * Sorts the files of a folder into seen, not 8.3 and shadowed. Entries are grouped by upper-cased
 * name, and SpellingChoice then picks one spelling for each group. Folders compete for the choice
 * but are not counted or reported.
 */
#include "tree/dos_coverage.h"

#include <algorithm>
#include <map>

#include "base/text_helpers.h"
#include "platform/dos_names.h"
#include "platform/dos_search.h"

namespace velt::tree {

Coverage CoverageOf(const std::vector<FolderEntry>& entries) {
  Coverage coverage;
  // The entries of each DOS name, whatever they are: a folder spelled as
  // the search prefers hides a file too.
  std::map<std::string, std::vector<const FolderEntry*>> by_dos_name;
  for (const FolderEntry& entry : entries) {
    std::string upper = UpperCopy(entry.name);
    if (!IsDosName(upper)) {
      if (entry.kind == EntryKind::kFile) coverage.not_dos.push_back(entry.name);
      continue;
    }
    by_dos_name[upper].push_back(&entry);
  }
  for (const auto& [dos_name, spellings] : by_dos_name) {
    SpellingChoice choice(dos_name);
    for (const FolderEntry* entry : spellings) choice.Offer(entry->name);
    const std::string* chosen = choice.Chosen();
    for (const FolderEntry* entry : spellings) {
      // The chosen entry is recognised by address, not text, so Offer must get the entry's own
      // string. If folder "A.TXT" is chosen over file "a.txt", seen does not grow and the file is
      // shadowed.
      if (&entry->name == chosen) {
        if (entry->kind == EntryKind::kFile) ++coverage.seen;
      } else if (entry->kind == EntryKind::kFile) {
        coverage.shadowed.push_back({entry->name, *chosen});
      }
    }
  }
  std::sort(coverage.not_dos.begin(), coverage.not_dos.end());
  std::sort(coverage.shadowed.begin(), coverage.shadowed.end(),
            [](const Shadowed& a, const Shadowed& b) { return a.name < b.name; });
  return coverage;
}

}  // namespace velt::tree
