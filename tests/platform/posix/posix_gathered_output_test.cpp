#include "platform/posix/posix_gathered_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace velt {
namespace {

// Many small pieces, some of them while the late write of the ones before
// is under way: the reader gets every byte, once, in order.
TEST(GatheredOutputTest, EveryByteArrivesOnceInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  });
  std::string sent;
  {
    GatheredOutput output(fds[1]);
    for (int i = 0; i < 20000; ++i) {
      const std::string piece = std::to_string(i) + (i % 7 == 0 ? "\r\n" : " ");
      output.Add(piece);
      sent += piece;
      if (i % 2500 == 0) std::this_thread::sleep_for(GatheredOutput::kDelay);
      if (i % 4999 == 0) output.Flush();
    }
    EXPECT_EQ(output.TakeFault(), 0);
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(got == sent) << got.size() << " bytes of " << sent.size();
}

// A terminal that went away (EIO) is no fault: the run goes on to its end
// without a screen, and nothing more is written.
TEST(GatheredOutputTest, TerminalThatWentAwayIsNoFault) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  GatheredOutput output(terminal);
  output.Add("shown");
  output.Flush();
  char buffer[16];
  pollfd ready = {master, POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 5000), 1);
  EXPECT_EQ(::read(master, buffer, sizeof buffer), 5);
  EXPECT_FALSE(output.Gone());

  ::close(master);
  for (const char* text : {"lost", "and more"}) {
    output.Add(text);
    output.Flush();
    EXPECT_EQ(output.TakeFault(), 0) << text;
    EXPECT_TRUE(output.Gone()) << text;
  }
  ::close(terminal);
}

}  // namespace
}  // namespace velt
