#include "platform/listing_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace velt {
namespace {

// A folder of two and a half batches of names, a few too long for a DOS
// name among them.
std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < ListingPipeline::kBatch * 5 / 2; ++i) {
    names.push_back(i % 1000 == 0 ? "a name longer than twelve " + std::to_string(i)
                                  : "F" + std::to_string(i) + ".DAT");
  }
  return names;
}

struct Visited {
  std::vector<std::string> names;
  bool on_listing_thread = true;
};

// Lists the folder through a pipeline and tells what was visited where.
Visited ListThrough(unsigned processors, const ThreadStart& start) {
  Visited visited;
  const std::thread::id listing_thread = std::this_thread::get_id();
  ListingPipeline pipeline(processors, start, [&](std::string_view name, HostFileType) {
    visited.names.emplace_back(name);
    if (std::this_thread::get_id() != listing_thread) visited.on_listing_thread = false;
  });
  for (const std::string& name : FolderNames()) pipeline.Add(name, HostFileType::kRegular);
  pipeline.Finish();
  return visited;
}

std::thread StartPlainThread(std::function<void()> body) {
  return std::thread(std::move(body));
}

// Whatever keeps the thread from starting, the listing's own thread visits
// every entry, as with one processor.
TEST(ListingPipelineTest, AThreadThatCannotStartLeavesTheEntriesToTheListingThread) {
  const Visited alone = ListThrough(1, StartPlainThread);
  EXPECT_TRUE(alone.on_listing_thread);
  std::vector<std::string> expected;
  for (const std::string& name : FolderNames()) {
    if (name.size() <= 12) expected.push_back(name);
  }
  ASSERT_EQ(alone.names, expected);

  const Visited threaded = ListThrough(2, StartPlainThread);
  EXPECT_FALSE(threaded.on_listing_thread);
  EXPECT_EQ(threaded.names, expected);

  struct Case {
    const char* failure;
    ThreadStart start;
  };
  const Case cases[] = {
      {"no thread left",
       [](std::function<void()>) -> std::thread {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       }},
      {"no memory", [](std::function<void()>) -> std::thread { throw std::bad_alloc(); }},
      {"anything else",
       [](std::function<void()>) -> std::thread { throw std::runtime_error("refused"); }},
      {"a thread that is none", [](std::function<void()>) { return std::thread(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    const Visited visited = ListThrough(2, c.start);
    EXPECT_TRUE(visited.on_listing_thread);
    EXPECT_EQ(visited.names, expected);
  }
}

// Once the visit fails on the thread, the thread stops, and the listing
// stops at its next batch with that failure: the rest of the folder is not
// queued for a visit that will never come, which matters when what ran out
// is memory.
TEST(ListingPipelineTest, AVisitThatFailsOnTheThreadStopsTheListing) {
  struct VisitFailed {};
  std::promise<void> thread_ended;
  std::future<void> ended = thread_ended.get_future();
  const ThreadStart start = [&](std::function<void()> body) {
    return std::thread([&thread_ended, body = std::move(body)] {
      body();
      thread_ended.set_value();
    });
  };
  ListingPipeline pipeline(2, start, [](std::string_view, HostFileType) { throw VisitFailed{}; });
  const auto add_batch = [&] {
    for (std::size_t i = 0; i < ListingPipeline::kBatch; ++i) {
      pipeline.Add("F" + std::to_string(i), HostFileType::kRegular);
    }
  };
  add_batch();  // handed to the thread, which fails at its first entry
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the thread goes on waiting for entries after its visit failed";
  EXPECT_THROW(add_batch(), VisitFailed);
}

// A listing that fails once a full batch is handed over leaves the
// pipeline to its destructor while the thread has visited that batch and
// waits for more: the thread is woken to end, and the destructor returns.
TEST(ListingPipelineTest, PipelineLeftAfterAFullBatchEnds) {
  std::atomic<std::size_t> visited = 0;
  auto pipeline = std::make_unique<ListingPipeline>(
      2, StartPlainThread, [&](std::string_view, HostFileType) { ++visited; });
  for (std::size_t i = 0; i < ListingPipeline::kBatch; ++i) {
    pipeline->Add("F" + std::to_string(i), HostFileType::kRegular);
  }
  while (visited < ListingPipeline::kBatch) std::this_thread::yield();
  // The thread is back at its wait by now, as a rule.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto left = std::make_shared<std::promise<void>>();
  std::future<void> ended = left->get_future();
  std::thread([left, pipeline = pipeline.release()] {
    delete pipeline;
    left->set_value();
  }).detach();
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the pipeline's thread goes on waiting for entries";
}

}  // namespace
}  // namespace velt
