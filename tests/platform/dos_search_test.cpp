/*
 * Tests the folder search from its parts up to whole searches: splitting a pattern, choosing among
 * host spellings of a DOS name, looking up a match, then searching temporary folders. Whole
 * searches go through one helper, which lists a folder with SearchFolder, steps through it with
 * NextMatch and asks MatchOf for the host name behind the DOS name. Their expected results
 * therefore pair both names, as in "B.TXT b.txt", in DOS name order.
 */
#include "platform/dos_search.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sched.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_platform.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::TestPlatform;
using testing::WriteHostFile;

TEST(DosSearchTest, PatternSplitsAfterItsLastSeparatorOrItsDrive) {
  struct Case {
    std::string pattern, folder, mask;
  };
  // Both slashes separate, and the last one wins. A colon splits only as the second character, so
  // "AB:C" stays whole as a mask.
  const Case cases[] = {
      {"*.TXT", "", "*.TXT"},
      {"A:*.*", "A:", "*.*"},
      {"A:SUB\\X*.*", "A:SUB\\", "X*.*"},
      {"\\*.BAT", "\\", "*.BAT"},
      {"C:\\", "C:\\", ""},
      {"SUB/DEEP\\*.*", "SUB/DEEP\\", "*.*"},
      {"A", "", "A"},
      {"AB:C", "", "AB:C"},
  };
  for (const Case& c : cases) {
    const SearchPattern split = SplitSearchPattern(c.pattern);
    EXPECT_EQ(split.folder, c.folder) << c.pattern;
    EXPECT_EQ(split.mask, c.mask) << c.pattern;
  }
}

TEST(DosSearchTest, SpellingIsTheExactOneElseTheFirstInByteOrder) {
  struct Case {
    std::string wanted;
    std::vector<std::string> offered;
    std::string chosen;
  };
  // Capitals sort before small letters in bytes, so without an exact spelling "A.Txt" beats
  // "A.txt" at its third character.
  const Case cases[] = {
      {"A.TXT", {"a.txt", "A.txt", "A.TXT", "A.Txt"}, "A.TXT"},  // exact, wherever it comes
      {"A.TXT", {"a.txt", "A.txt", "A.Txt"}, "A.Txt"},
      {"a.TXT", {"a.txt"}, "a.txt"},
  };
  for (const Case& c : cases) {
    SpellingChoice choice(c.wanted);
    for (const std::string& name : c.offered) choice.Offer(name);
    ASSERT_NE(choice.Chosen(), nullptr);
    EXPECT_EQ(*choice.Chosen(), c.chosen) << c.wanted;
  }
  EXPECT_EQ(SpellingChoice("A").Chosen(), nullptr);
}

// Matches are asked for mostly in order, but not only.
TEST(DosSearchTest, MatchOfANameInAnyOrder) {
  SearchState search;
  search.folder = "/data";
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) {
    search.found.push_back({Text<12>(name), 0});
  }
  // Bits 0, 2 and 4 mark the characters at those indexes as lower case on the host; the X at index
  // 3 stays a capital.
  search.found[2].lowered = 0b10101;  // c.tXt
  for (const char* name : {"A.TXT", "B.TXT", "D.TXT", "B.TXT", "B.TXT", "C.TXT", "A.TXT"}) {
    const FoundFile* match = search.MatchOf(name);
    ASSERT_NE(match, nullptr) << name;
    EXPECT_EQ(match->dos_name.View(), name);
  }
  // Misses after the last name, before the first, between two names, and with an empty name.
  for (const char* name : {"E.TXT", "0.TXT", "BB.TXT", ""}) {
    EXPECT_EQ(search.MatchOf(name), nullptr) << name;
  }
  EXPECT_EQ(search.HostPathOf(*search.MatchOf("C.TXT")), "/data/c.tXt");
  // The folder "." adds no prefix to the host path.
  search.folder = ".";
  EXPECT_EQ(search.HostPathOf(*search.MatchOf("C.TXT")), "c.tXt");
}

std::vector<std::string> Search(Host& host, const fs::path& folder, const char* mask,
                                std::uint8_t attributes) {
  FolderSearch folder_search = SearchFolder(host, folder.string(), mask, attributes);
  EXPECT_EQ(folder_search.error, 0);
  std::shared_ptr<SearchState> search = folder_search.search;
  std::vector<std::string> found;
  if (!search) return found;
  SearchRecord record;
  // The local pointer shares the state, so MatchOf still works on it while the record gives up its
  // own at the end.
  record.state = search;
  while (NextMatch(record) == 0) {
    found.push_back(std::string(record.name.View()) + " " +
                    HostNameOf(*search->MatchOf(record.name.View())));
  }
  EXPECT_EQ(record.state, nullptr) << "the last record keeps its search";
  return found;
}

TEST(DosSearchTest, FoldersOnlyWhenAskedForAndNothingElseButFiles) {
  TestPlatform test;
  const fs::path work = test.CurrentFolder('C');
  WriteHostFile(work / "b.txt", "");
  WriteHostFile(work / "A.TXT", "");
  fs::create_directory(work / "Sub.TXT");
#ifndef _WIN32
  // The FIFO's name fits the mask, so only its type can keep it out.
  ASSERT_EQ(::mkfifo((work / "PIPE.TXT").c_str(), 0644), 0);
#endif
  EXPECT_EQ(Search(test.host(), work, "*.TXT", 0),
            (std::vector<std::string>{"A.TXT A.TXT", "B.TXT b.txt"}));
  EXPECT_EQ(Search(test.host(), work, "*.TXT", attribute::kDirectory),
            (std::vector<std::string>{"A.TXT A.TXT", "B.TXT b.txt", "SUB.TXT Sub.TXT"}));
  // "?" takes a single character, so the three-letter SUB is left out although folders are asked
  // for.
  EXPECT_EQ(Search(test.host(), work, "?.*", attribute::kDirectory),
            (std::vector<std::string>{"A.TXT A.TXT", "B.TXT b.txt"}));
  EXPECT_EQ(SearchFolder(test.host(), (work / "NONE").string(), "*.*", 0).error,
            dos_error::kPathNotFound);
}

// With one processor the names are sorted once, at the end; with more, in
// runs while the folder is listed: the same matches, each DOS name once
// as the spelling that a lookup opens.
#ifndef _WIN32
TEST(DosSearchTest, SameMatchesSortedInRunsOrOnce) {
  TestPlatform test;
  const fs::path work = test.CurrentFolder('C');
  std::vector<std::string> expected;
  for (int i = 0; i < 2 * 4096 + 100; ++i) {
    // 7919 and 8292 share no factor, so the numbers 10000 to 18291 come up once apiece in
    // scattered order: 10000, 17919, 17546. Their equal width makes text order the same as number
    // order.
    std::string name = "F" + std::to_string(10000 + i * 7919 % 8292) + ".DAT";
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::ofstream(work / lower).put('x');
    // Every seventh name also exists in capitals, and that exact spelling must then be the one
    // reported.
    if (i % 7 == 0) std::ofstream(work / name).put('x');
    expected.push_back(name + " " + (i % 7 == 0 ? name : lower));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Search(test.host(), work, "*.*", 0), expected);
  std::vector<std::string> on_one;
  // The affinity is narrowed on a thread of its own, so the test's main thread keeps its
  // processors. A failed ASSERT leaves only the lambda; on_one then stays empty and the last
  // comparison fails.
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    // Takes a processor that the thread may already use, since processor 0 may not be among them.
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
    ASSERT_EQ(test.host().ProcessorCount(), 1u);
    on_one = Search(test.host(), work, "*.*", 0);
  }).join();
  EXPECT_EQ(on_one, expected);
}
#endif

}  // namespace
}  // namespace velt
