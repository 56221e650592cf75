// The host seam of velt-tree: the few things it asks of the machine beyond
// the standard library (starting velt in a folder and waiting for it, the
// processors it may use, whether standard error is a terminal, the
// program's own arguments and folder). Each host implements it once, in a
// folder of its own (posix/, win32/). Texts are UTF-8; paths are
// std::filesystem paths, whatever the host's own encoding.
#ifndef VELT_TREE_TREE_HOST_H_
#define VELT_TREE_TREE_HOST_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velt::tree {

// Where a child's standard streams come from and go to: files, opened by
// the child alone, so that no other child started meanwhile inherits them.
struct ChildStreams {
  std::filesystem::path input;   // read; NullDevice() for none
  std::filesystem::path output;  // made or emptied
  std::filesystem::path error;   // made or emptied
};

struct ChildResult {
  bool started = false;
  int exit_code = -1;   // when it ended by itself
  int signal = 0;       // when a signal ended it (POSIX)
  std::string failure;  // why it could not be started
};

// Runs program with the arguments in folder, its streams as given, and
// waits for its end. Any thread may call it.
ChildResult RunChild(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                     const ChildStreams& streams);

// The whole of a file; empty when it cannot be read. The file is never
// held open by a child started meanwhile (the descriptor is not inherited).
std::string ReadWholeFile(const std::filesystem::path& path);

// The device that reads as empty: /dev/null, NUL.
std::filesystem::path NullDevice();

// The name of a program file, "velt" or "velt.exe".
std::string ProgramFileName(std::string_view program);

// The folder that holds the running program; empty when the host cannot
// tell.
std::filesystem::path OwnFolder();

// The program on the PATH; empty when it is not there.
std::filesystem::path FindOnPath(std::string_view file_name);

// The processors this process may run on (its affinity), at least 1.
unsigned UsableProcessors();

// Whether standard error is a terminal or a console.
bool StandardErrorIsTerminal();

// Watches for Ctrl-C and the signals that end a program (SIGINT, SIGTERM,
// SIGHUP; Ctrl-C and Ctrl-Break on Windows): once one has come,
// BreakRequested is true, and no other folder should be started. A signal
// ignored when the program started stays ignored.
void WatchForBreak();
bool BreakRequested();
// Ends the program as the break asked, once what it started is cleaned up.
[[noreturn]] void EndByBreak();

// Sets a variable of this process's environment, which children inherit.
// Only before the first thread is started.
void SetEnvironment(const std::string& name, const std::string& value);

// The program's arguments after its name, in UTF-8; prepares the console
// for UTF-8 output where the host needs it.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace velt::tree

#endif  // VELT_TREE_TREE_HOST_H_
