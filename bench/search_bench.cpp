// The directory search over a real folder of many files: the folder read
// from the host, the matches sorted by DOS name, and each match handed out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/dos_platform.h"
#include "platform/host.h"

namespace {

namespace fs = std::filesystem;

// A folder of n empty files, made once for each n and removed at exit. Its
// name is a DOS name, so that the search reaches it through drive C:.
class FileFolder {
 public:
  explicit FileFolder(std::size_t n) {
    char pattern[] = "/tmp/vbXXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
    char name[32];
    for (std::size_t i = 0; i < n; ++i) {
      std::snprintf(name, sizeof name, "F%06zu.BIN", i);
      const int fd = ::open((path_ / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) std::abort();
      ::close(fd);
    }
  }
  ~FileFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // The folder as drive C: shows it.
  std::string DosPath() const {
    std::string dos = "C:" + path_.string();
    for (char& c : dos) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
    return dos;
  }

 private:
  fs::path path_;
};

const FileFolder& FolderOf(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<FileFolder>> folders;
  auto& folder = folders[n];
  if (!folder) folder = std::make_unique<FileFolder>(n);
  return *folder;
}

// Argument: the number of files in the folder, all of which match.
void BM_SearchFolder(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::string pattern = FolderOf(n).DosPath() + "\\*.*";
  velt::HostOptions options;
  options.standard_output = "/dev/null";  // no screen on the benchmark's terminal
  std::unique_ptr<velt::Host> host = velt::MakeHost(std::move(options));
  velt::DosPlatform platform(*host);
  for (auto _ : state) {
    velt::SearchRecord record;
    std::size_t found = 0;
    for (int code = platform.FindFirst(pattern, 7, record); code == 0;
         code = platform.FindNext(record)) {
      ++found;
    }
    if (found != n) state.SkipWithError("the search missed files");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SearchFolder)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
