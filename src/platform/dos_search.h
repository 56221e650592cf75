// The directory search of the DOS view: the files of a host folder that a
// DOS program could see and that match a DOS mask, each DOS name once, in
// the order of their names, and the host spelling that each one opens.
#ifndef VELT_PLATFORM_DOS_SEARCH_H_
#define VELT_PLATFORM_DOS_SEARCH_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace velt {

// Among host names that upper-case to the same DOS name, the one that the
// DOS name spelled as wanted opens: the name spelled exactly so, else the
// first in byte order. The folder cache and the directory search both choose
// through here, so a search's match opens the very file that it listed.
class SpellingChoice {
 public:
  explicit SpellingChoice(std::string_view wanted) : wanted_(wanted) {}
  void Offer(const std::string& name) {
    if (exact_) return;
    exact_ = name == wanted_;
    if (chosen_ == nullptr || exact_ || name < *chosen_) chosen_ = &name;
  }
  // Null when nothing was offered.
  const std::string* Chosen() const { return chosen_; }

 private:
  std::string_view wanted_;
  const std::string* chosen_ = nullptr;
  bool exact_ = false;
};

// A host name that can be a DOS name is its DOS name with some letters in
// lower case: the bits of lowered tell which (bit i: the (i+1)th character).
struct FoundFile {
  Text<12> dos_name;
  std::uint16_t lowered = 0;
  std::uint32_t listed = kNotListed;  // its number among the names listed
};

// The host name of a match, spelled as the folder holds it.
std::string HostNameOf(const FoundFile& match);

// The matches of one directory search, in ascending order of their DOS
// names. Records share it; each keeps its own position.
class SearchState {
 public:
  std::string dos_folder;  // the pattern's folder part, as the search was given it
  std::string folder;      // the host folder searched
  std::vector<FoundFile> found;

  // The match of this search of that DOS name, or null. Matches are asked
  // for in search order, so the one after the last found is tried first.
  // Only the program's own thread asks.
  const FoundFile* MatchOf(std::string_view dos_name) const {
    for (std::size_t i : {hint_, hint_ + 1}) {
      if (i < found.size() && found[i].dos_name.View() == dos_name) {
        hint_ = i;
        return &found[i];
      }
    }
    auto it = std::lower_bound(
        found.begin(), found.end(), dos_name,
        [](const FoundFile& file, std::string_view name) { return file.dos_name.View() < name; });
    if (it == found.end() || it->dos_name.View() != dos_name) return nullptr;
    hint_ = static_cast<std::size_t>(it - found.begin());
    return &*it;
  }

  // The host path of a match. Any thread may ask: what it reads does not
  // change once the search is made.
  std::string HostPathOf(const FoundFile& match) const;

 private:
  mutable std::size_t hint_ = 0;
};

// A search pattern cut into the folder part, as given, with its drive and
// its last separator ("A:", "SUB\", empty for none), and the mask after it.
struct SearchPattern {
  std::string_view folder;
  std::string_view mask;
};
SearchPattern SplitSearchPattern(std::string_view pattern);

// A search of a folder, or the DOS error code of the folder's listing.
struct FolderSearch {
  std::shared_ptr<SearchState> search;  // null when the folder could not be listed
  int error = 0;
};

// Hears, on a thread of the listing, of every name that can be a match.
using ListedVisit = std::function<void(const ListedName& name)>;

// Searches the host folder for the files that match a mask (not empty), and
// the folders as well when attributes ask for them. The search's dos_folder
// is left for the caller to fill in. listed, when given, hears of every
// name that can be a match while the folder is listed.
FolderSearch SearchFolder(Host& host, const std::string& folder, std::string_view mask,
                          std::uint8_t attributes, const ListedVisit& listed = {});

// The record's next match into its name: 0, or 18 when the search has no
// more (the record then lets the search go).
int NextMatch(SearchRecord& record);

}  // namespace velt

#endif  // VELT_PLATFORM_DOS_SEARCH_H_
