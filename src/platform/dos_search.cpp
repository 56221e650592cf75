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

// The names that a search sorts at a time while the host lists the rest.
constexpr std::size_t kSortRun = 4096;

// The name that a key was made of.
Text<12> KeyText(const NameKey& key) {
  // All twelve places, past the name's end too (zeros there): without a
  // test for each, the bytes come out in two swaps, as the sort over many
  // names wants.
  char bytes[12];
  for (unsigned i = 0; i < 8; ++i) bytes[i] = static_cast<char>(key.high >> (56 - 8 * i));
  for (unsigned i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>(key.low >> (24 - 8 * i));
  return Text<12>(std::string_view(bytes, std::min(key.length, 12u)));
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

FolderSearch SearchFolder(Host& host, const std::string& folder, std::string_view mask,
                          std::uint8_t attributes, const ListedVisit& listed) {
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
    std::uint32_t listed;  // the candidates before it
  };
  const auto host_name = [](const Candidate& candidate) {
    return HostNameOf({KeyText(candidate.key), candidate.lowered});
  };
  const auto key_of = [](const Candidate& candidate) -> const NameKey& { return candidate.key; };
  const auto spelling_less = [&](const Candidate& a, const Candidate& b) {
    return host_name(a) < host_name(b);
  };
  const auto candidate_less = [&](const Candidate& a, const Candidate& b) {
    return a.key != b.key ? a.key < b.key : spelling_less(a, b);
  };
  // Where the look at the names has a thread of its own, it sorts them in
  // runs while the host lists the rest, and merges each two runs of one
  // size into one twice that size (as a binary counter carries): once the
  // folder is listed, only the last run's sort and the merges of the few
  // runs left are to wait for (doc/performance.md). With one processor they
  // are sorted once, at the end.
  const bool sort_in_runs = host.ProcessorCount() > 1;
  const DosMask dos_mask(mask);
  std::vector<Candidate> candidates;
  struct Run {
    std::size_t end;    // the run is the candidates from the run before up to here
    std::size_t count;  // of kSortRun runs in it
  };
  std::vector<Run> runs;  // sorted so far
  const auto merge_last_two = [&] {
    const Run last = runs.back();
    runs.pop_back();
    Run& before = runs.back();
    const std::size_t begin = runs.size() == 1 ? 0 : runs[runs.size() - 2].end;
    std::inplace_merge(candidates.begin() + static_cast<std::ptrdiff_t>(begin),
                       candidates.begin() + static_cast<std::ptrdiff_t>(before.end),
                       candidates.begin() + static_cast<std::ptrdiff_t>(last.end), candidate_less);
    before = {last.end, before.count + last.count};
  };
  const auto sort_run = [&] {
    const std::size_t begin = runs.empty() ? 0 : runs.back().end;
    if (begin == candidates.size()) return;
    SortByNameKey(candidates.data() + begin, candidates.data() + candidates.size(), key_of,
                  spelling_less);
    runs.push_back({candidates.size(), 1});
    while (runs.size() >= 2 && runs[runs.size() - 2].count == runs.back().count) merge_last_two();
  };
  const int listing =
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
        const auto number = static_cast<std::uint32_t>(candidates.size());
        if (listed) listed({number, upper.View(), name, type == HostFileType::kRegular});
        candidates.push_back({NameKey(upper.View()), lowered, type, number});
        if (sort_in_runs && candidates.size() - (runs.empty() ? 0 : runs.back().end) == kSortRun) {
          sort_run();
        }
      });
  if (listing != 0) return {nullptr, listing};
  sort_run();
  while (runs.size() > 1) merge_last_two();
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
      const std::string path = JoinHost(folder, host_name(*chosen));
      if (std::optional<HostFileStatus> status = host.Stat(path, true)) {
        type = status->type;
      } else if (host.Stat(path, false)) {
        continue;  // a link that leads nowhere
      } else {
        // A name that the folder lists but whose attributes cannot be read
        // (a disk that fails, or the file gone since): found, so that its
        // opening tells why, at its turn, as a read would.
        type = HostFileType::kRegular;
      }
    }
    // Devices, FIFOs and sockets are never found; folders only when asked.
    bool wanted = type == HostFileType::kRegular ||
                  (type == HostFileType::kFolder && (attributes & attribute::kDirectory));
    if (!wanted) continue;
    state->found.push_back({dos_name, chosen->lowered, chosen->listed});
  }
  state->folder = folder;
  return {std::move(state)};
}

int NextMatch(SearchRecord& record) {
  const SearchState* state = record.state.get();
  if (state == nullptr || record.position >= state->found.size()) {
    record.state.reset();
    return dos_error::kNoMoreFiles;
  }
  const FoundFile& match = state->found[record.position++];
  record.name = match.dos_name;
  record.listed = match.listed;
  return 0;
}

}  // namespace velt
