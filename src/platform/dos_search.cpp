#include "platform/dos_search.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "base/name_key.h"
#include "base/text_helpers.h"
#include "platform/dos_names.h"
#include "platform/listing_pipeline.h"

namespace velt {

namespace {

// The name that a key was made of.
Text<12> KeyText(const NameKey& key) {
  char bytes[12];
  const unsigned length = std::min(key.length, 12u);
  for (unsigned i = 0; i < length; ++i) bytes[i] = static_cast<char>(key.Byte(i));
  return Text<12>(std::string_view(bytes, length));
}

}  // namespace

std::string HostNameOf(const FoundFile& match) {
  std::string name(match.dos_name.View());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((match.lowered >> i & 1) != 0) name[i] = static_cast<char>(name[i] + ('a' - 'A'));
  }
  return name;
}

std::string SearchState::HostPathOf(const FoundFile& match) const {
  return folder == "." ? HostNameOf(match) : JoinHost(folder, HostNameOf(match));
}

SearchPattern SplitSearchPattern(std::string_view pattern) {
  std::size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  if (cut == std::string_view::npos) return {{}, pattern};
  return {pattern.substr(0, cut + 1), pattern.substr(cut + 1)};
}

int SearchFolder(Host& host, const std::string& folder, std::string_view mask,
                 std::uint8_t attributes, std::shared_ptr<SearchState>* search) {
  // Not made with make_shared: the count of its owners, which the walk
  // changes for every file it names, would share a cache line with the
  // fields that the threads opening its matches read.
  auto state = std::shared_ptr<SearchState>(new SearchState);

  // Host names that upper-case alike are found once, as the one that the
  // path lookup opens. Sorting by DOS name, then host name, puts the
  // spellings of one DOS name side by side. Only a name of printable
  // ASCII can be a DOS name, so a candidate keeps its host name as the key
  // of its DOS name and the letters that upper-casing changed: small, for
  // the sort to move little, and no name is kept for an entry that does
  // not match.
  struct Candidate {
    NameKey key;  // of the DOS name
    std::uint16_t lowered;
    HostFileType type;
  };
  const DosMask dos_mask(mask);
  std::vector<Candidate> candidates;
  const int listed =
      ListFolderPipelined(host, folder, [&](std::string_view name, HostFileType type) {
        Text<12> upper(name);
        std::uint16_t lowered = 0;
        for (std::size_t i = 0; i < upper.Length(); ++i) {
          if (upper[i] != UpperAscii(upper[i])) {
            upper[i] = UpperAscii(upper[i]);
            lowered = static_cast<std::uint16_t>(lowered | 1u << i);
          }
        }
        if (!IsDosName(upper.View()) || !dos_mask.Matches(upper.View())) return;
        candidates.push_back({NameKey(upper.View()), lowered, type});
      });
  if (listed != 0) return listed;
  const auto host_name = [](const Candidate& candidate) {
    return HostNameOf({KeyText(candidate.key), candidate.lowered});
  };
  SortByNameKey(
      candidates, [](const Candidate& candidate) -> const NameKey& { return candidate.key; },
      [&](const Candidate& a, const Candidate& b) { return host_name(a) < host_name(b); });
  state->found.reserve(candidates.size());
  std::vector<std::string> spellings;
  for (std::size_t first = 0; first < candidates.size();) {
    std::size_t end = first + 1;
    while (end < candidates.size() && candidates[end].key == candidates[first].key) ++end;
    const Candidate* chosen = &candidates[first];
    const Text<12> dos_name = KeyText(chosen->key);
    if (end - first > 1) {
      spellings.clear();
      for (std::size_t i = first; i < end; ++i) spellings.push_back(host_name(candidates[i]));
      SpellingChoice choice(dos_name.View());
      for (const std::string& spelling : spellings) choice.Offer(spelling);
      chosen = &candidates[first + static_cast<std::size_t>(choice.Chosen() - spellings.data())];
    }
    first = end;
    // The folder tells most types; a link, or a folder that cannot tell,
    // is asked: a link to a regular file is found, a broken one is not.
    HostFileType type = chosen->type;
    if (type == HostFileType::kUnknown) {
      std::optional<HostFileStatus> status = host.Stat(JoinHost(folder, host_name(*chosen)), true);
      if (!status) continue;
      type = status->type;
    }
    // Devices, FIFOs and sockets are never found; folders only when asked.
    bool wanted = type == HostFileType::kRegular ||
                  (type == HostFileType::kFolder && (attributes & attribute::kDirectory));
    if (!wanted) continue;
    state->found.push_back({dos_name, chosen->lowered});
  }
  state->folder = folder;
  *search = std::move(state);
  return 0;
}

int NextMatch(SearchRecord& record) {
  const SearchState* state = record.state.get();
  if (state == nullptr || record.position >= state->found.size()) {
    record.state.reset();
    return dos_error::kNoMoreFiles;
  }
  record.name = state->found[record.position++].dos_name;
  return 0;
}

}  // namespace velt
