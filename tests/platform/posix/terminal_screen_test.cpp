// The real binary on a real terminal (a tmux pane of 100 x 30): the screen
// drawn as a DOS text screen, keys read without echo, and the terminal's
// settings as they were before, whichever way the run ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_host.h"
#include "platform/posix/posix_screen.h"
#include "support/test_platform.h"

extern char** environ;

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// One tmux server of its own, with one pane running a shell line.
class Terminal {
 public:
  explicit Terminal(const TempDir& dir) : dir_(dir), socket_((dir.path() / "tmux.sock").string()) {}
  ~Terminal() { Tmux({"kill-server"}); }

  static bool Available() { return ::access("/usr/bin/tmux", X_OK) == 0; }

  // Runs velt with the words (each quoted for the pane's shell) and keeps
  // the terminal's settings from before and after it, and its exit code.
  // A setting first (stty_first) changes the terminal before it all.
  void StartVelt(const std::vector<std::string>& words, const std::string& stty_first = "") {
    std::string line = stty_first.empty() ? "" : "stty " + stty_first + "; ";
    line += "stty -a > stty.before; '" + std::string(VELT_BINARY) + "'";
    for (const std::string& word : words) line += " '" + word + "'";
    line += "; echo $? > code; stty -a > stty.after; sleep 600";
    Tmux({"new-session", "-d", "-x", "100", "-y", "30", "-c", dir_.path().string(), line});
  }
  void SendKeys(const std::string& keys) { Tmux({"send-keys", keys}); }
  std::string Pane() { return Tmux({"capture-pane", "-p"}); }

  // Waits until the pane shows text; false after ten seconds.
  bool WaitForPane(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (Pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The exit code of the run, -1 when it has not ended within ten seconds.
  int WaitForExit() {
    for (int i = 0; i < 200; ++i) {
      std::string code = dir_.Read("code");
      if (!code.empty() && fs::exists(dir_.path() / "stty.after")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // stty has written
        return std::stoi(code);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  std::string Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", socket_});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string out_path = (dir_.path() / "tmux.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    if (posix_spawnp(&child, "tmux", &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      ::waitpid(child, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return dir_.Read("tmux.out");
  }

  const TempDir& dir_;
  std::string socket_;
};

class TerminalScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Terminal::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  void ExpectTerminalRestored() {
    EXPECT_FALSE(dir_.Read("stty.before").empty());
    EXPECT_EQ(dir_.Read("stty.after"), dir_.Read("stty.before"));
  }
  TempDir dir_;
  Terminal terminal_{dir_};
};

TEST_F(TerminalScreenTest, CtrlCAtTheKeyWaitStopsWith255AndRestoresTheTerminal) {
  terminal_.StartVelt({});
  ASSERT_TRUE(terminal_.WaitForPane("More --")) << terminal_.Pane();
  terminal_.SendKeys("C-c");
  EXPECT_EQ(terminal_.WaitForExit(), 255);
  EXPECT_NE(terminal_.Pane().find("More -- ^C"), std::string::npos) << terminal_.Pane();
  ExpectTerminalRestored();
}

// With the terminal's own signals off, Ctrl-C reaches the program as a key:
// at the key wait it is the break all the same.
TEST_F(TerminalScreenTest, CtrlCTypedAsAKeyStopsWith255) {
  terminal_.StartVelt({}, "-isig");
  ASSERT_TRUE(terminal_.WaitForPane("More --")) << terminal_.Pane();
  terminal_.SendKeys("C-c");
  EXPECT_EQ(terminal_.WaitForExit(), 255);
  EXPECT_NE(terminal_.Pane().find("More -- ^C"), std::string::npos) << terminal_.Pane();
  ExpectTerminalRestored();
}

TEST_F(TerminalScreenTest, KeyIsReadWithoutEchoAndTheTerminalIsRestored) {
  terminal_.StartVelt({});
  ASSERT_TRUE(terminal_.WaitForPane("More --")) << terminal_.Pane();
  terminal_.SendKeys("q");
  EXPECT_EQ(terminal_.WaitForExit(), 0);
  EXPECT_EQ(terminal_.Pane().find("More -- q"), std::string::npos) << terminal_.Pane();
  ExpectTerminalRestored();
}

TEST_F(TerminalScreenTest, BytesOfAListingAreDrawnAsGlyphsNeverAsEscapes) {
  dir_.Write("NOTE.TXT", "123456789");
  // A stored line whose name holds an escape sequence, box characters and
  // control bytes; the report shows it as a missing entry.
  dir_.Write("LIST", "  \x1b[2J\xB0\xB1\xB2X.\x01\x0fT  1234\r\n  NOTE    .TXT  31C3\r\n");
  terminal_.StartVelt({"*.TXT/V=LIST"});
  EXPECT_EQ(terminal_.WaitForExit(), 0);
  std::string pane = terminal_.Pane();
  EXPECT_NE(pane.find("←[2J░▒▓X.☺☼T"), std::string::npos) << pane;
  EXPECT_NE(pane.find("NOTE    .TXT  31C3"), std::string::npos) << pane;
  ExpectTerminalRestored();
}

// A terminal whose own signals are off hands a Ctrl-C over as a byte, and
// with keys typed before it in the same read. It is the break all the same:
// pending before the key before it is taken, and what follows it is no key.
TEST(TerminalKeyTest, CtrlCThatComesWithKeysIsTheBreak) {
  struct KeyCase {
    std::string typed;
    bool key_read;  // a key came before the Ctrl-C
    char key;
  };
  const KeyCase cases[] = {{std::string("a\x03z", 3), true, 'a'},
                           {std::string("\x03z", 2), false, 0}};
  InstallSignalHandlers();
  for (const KeyCase& c : cases) {
    TakeBreak();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    struct termios modes;
    ASSERT_EQ(::tcgetattr(terminal, &modes), 0);
    ::cfmakeraw(&modes);  // no signals, no lines, no echo
    ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &modes), 0);
    ASSERT_EQ(::write(master, c.typed.data(), c.typed.size()),
              static_cast<ssize_t>(c.typed.size()));
    {
      std::unique_ptr<Screen> screen = OpenTerminalScreen(terminal);
      ASSERT_NE(screen, nullptr);
      char key = 0;
      EXPECT_EQ(screen->ReadKey(key), c.key_read) << c.typed;
      EXPECT_EQ(key, c.key) << c.typed;
      EXPECT_TRUE(BreakPending()) << c.typed;
    }
    TakeBreak();
    ::close(terminal);
    ::close(master);
  }
}

}  // namespace
}  // namespace velt
