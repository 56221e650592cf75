// The order in which the readers of a walk take their work, without threads
// or files: what each call of Take hands out.
#include "reading/read_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velt {
namespace {

constexpr std::uint64_t kOpen = ReadTask::kOpen;

ChunkTally Tally(std::uint64_t sequence, std::uint64_t count) {
  ChunkTally tally;
  tally.sequence = sequence;
  tally.count = count;
  return tally;
}

// The tasks that Take hands out in turn until it has none.
std::vector<ReadTask> TakeAll(ReadOrder& order, unsigned workers, std::size_t most = 1000) {
  std::vector<ReadTask> tasks;
  ReadTask task;
  while (tasks.size() < most && order.Take(task, workers)) tasks.push_back(task);
  return tasks;
}

void ExpectTask(const ReadTask& task, std::uint64_t first, std::uint64_t chunk,
                std::uint64_t count) {
  EXPECT_EQ(task.first, first);
  EXPECT_EQ(task.chunk, chunk);
  EXPECT_EQ(task.count, count);
}

TEST(ReadOrderTest, FilesAreClaimedInRunsThatLeaveEveryWorkerSome) {
  struct Case {
    std::uint64_t named;
    unsigned workers;
    std::vector<std::uint64_t> runs;
  };
  for (const Case& c : {Case{100, 2, {16, 16, 16, 13, 9, 7, 5, 4, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1}},
                        Case{10, 8, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}, Case{0, 4, {}}}) {
    ReadOrder order;
    ASSERT_TRUE(order.Reserve());
    order.Publish(c.named);
    std::uint64_t next = 0;
    std::vector<std::uint64_t> runs;
    for (const ReadTask& task : TakeAll(order, c.workers)) {
      EXPECT_EQ(task.chunk, kOpen);
      EXPECT_EQ(task.first, next);
      next += task.count;
      runs.push_back(task.count);
    }
    EXPECT_EQ(runs, c.runs) << c.named << " named, " << c.workers << " workers";
    EXPECT_EQ(next, c.named);
  }
}

TEST(ReadOrderTest, ChunksOfTheEarliestOpenedFileComeFirst) {
  ReadOrder order;
  ASSERT_TRUE(order.Reserve());
  order.Publish(20);
  ReadTask task;
  ASSERT_TRUE(order.Take(task, 4));  // files 0 to 4
  ChunkTally later = Tally(3, 2);
  ChunkTally earlier = Tally(1, 2);
  order.AddChunked(later);
  order.AddChunked(earlier);
  const std::vector<ReadTask> tasks = TakeAll(order, 4, 5);
  ASSERT_EQ(tasks.size(), 5u);
  ExpectTask(tasks[0], 1, 0, 1);
  ExpectTask(tasks[1], 1, 1, 1);
  ExpectTask(tasks[2], 3, 0, 1);
  ExpectTask(tasks[3], 3, 1, 1);
  EXPECT_EQ(tasks[4].chunk, kOpen);
  EXPECT_EQ(earlier.duplicating, 2u);
}

TEST(ReadOrderTest, ChunksGoAtMost256PastTheFirstNotJoined) {
  ReadOrder order;
  ASSERT_TRUE(order.Reserve());
  ChunkTally tally = Tally(0, 1000);
  order.AddChunked(tally);
  EXPECT_EQ(TakeAll(order, 8).size(), kChunksAhead);
  tally.joined = 10;
  const std::vector<ReadTask> more = TakeAll(order, 8);
  ASSERT_EQ(more.size(), 10u);
  EXPECT_EQ(more.back().chunk, kChunksAhead + 9);
}

// A large file whose chunk failed: no more of its chunks are handed out,
// and it is complete once the readers of those handed out are done, not
// before and not again.
TEST(ReadOrderTest, AFileThatFailedHandsOutNoMoreChunks) {
  ReadOrder order;
  ASSERT_TRUE(order.Reserve());
  ChunkTally tally = Tally(0, 50);
  order.AddChunked(tally);
  ASSERT_EQ(TakeAll(order, 8, 3).size(), 3u);
  ++tally.finished;
  order.Fail(tally);
  EXPECT_FALSE(tally.Complete());
  ReadTask task;
  EXPECT_FALSE(order.Take(task, 8));
  ChunkTally next = Tally(1, 4);
  order.AddChunked(next);
  ASSERT_TRUE(order.Take(task, 8));
  EXPECT_EQ(task.first, 1u);
  order.Fail(tally);  // a second failing chunk
  ++tally.finished;
  EXPECT_FALSE(tally.Complete());
  ++tally.finished;
  EXPECT_TRUE(tally.Complete());
  EXPECT_EQ(tally.handed, 3u);
}

// Past the window of bytes only the file that the walk takes next is
// opened, alone; once the walk has taken enough, runs come back.
TEST(ReadOrderTest, PastTheWindowOfBytesOnlyTheWalksNextFileIsOpened) {
  ReadOrder order;
  ASSERT_TRUE(order.Reserve());
  order.Publish(100);
  ReadTask task;
  ASSERT_TRUE(order.Take(task, 1));
  ExpectTask(task, 0, kOpen, 16);
  order.Opened(ReadOrder::kBytesAhead);
  EXPECT_FALSE(order.Take(task, 1));
  for (int i = 0; i < 16; ++i) order.TakeBack(0);
  ASSERT_TRUE(order.Take(task, 1));
  ExpectTask(task, 16, kOpen, 1);
  EXPECT_FALSE(order.Take(task, 1));
  order.TakeBack(ReadOrder::kBytesAhead);
  ASSERT_TRUE(order.Take(task, 1));
  ExpectTask(task, 17, kOpen, 16);
}

}  // namespace
}  // namespace velt
