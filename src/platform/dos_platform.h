// The DOS view of a host, written once for every host: drives and their
// current directories, DOS paths resolved one component at a time without
// regard to case (path_resolver.h), directory searches (dos_search.h)
// whose matches open the files they listed, devices by name, text channels
// with DOS buffering, the console with Ctrl-Break, and the runtime-error
// text.
//
// Under it lies the host seam (host.h).
#ifndef VELT_PLATFORM_DOS_PLATFORM_H_
#define VELT_PLATFORM_DOS_PLATFORM_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/path_resolver.h"
#include "platform/platform.h"

namespace velt {

struct FoundFile;

struct DosPlatformOptions {
  std::vector<Drive> drives;  // empty: the host's
  char default_drive = 0;     // 0: the host's
};

class DosPlatform : public Platform {
 public:
  explicit DosPlatform(Host& host, DosPlatformOptions options = {});
  ~DosPlatform() override;

  std::string CommandTail() const override;
  std::string CurrentDirectory(std::uint8_t drive) override;
  int FindFirst(std::string_view pattern, std::uint8_t attributes, SearchRecord& record) override;
  int FindNext(SearchRecord& record) override;
  void WatchNextListing(ListingWatch watch) override;
  void ClearScreen() override;
  int CursorRow() override;
  void GotoXY(int column, int row) override;
  void ClearToEndOfLine() override;
  char ReadKey() override;
  std::unique_ptr<TextChannel> OpenScreen() override;
  OpenResult<TextChannel> OpenTextRead(std::string_view name) override;
  OpenResult<TextChannel> OpenTextWrite(std::string_view name) override;
  OpenResult<TextChannel> OpenTextReplace(std::string_view name) override;
  void ReportDestinationKnown(std::string_view report_name) override;
  bool StandardOutputIsScreen() override;
  std::string EnvironmentVariable(std::string_view name) override;
  std::unique_ptr<BlockFileName> LocateBlockFile(std::string_view path) override;
  void LocateBlockFileInto(std::string_view path, std::unique_ptr<BlockFileName>& name) override;
  bool BreakPending() override;
  void CheckBreak() override;
  unsigned ProcessorCount() override;
  std::thread StartWorker(std::function<void()> body) override;
  std::thread StartHelper(std::function<void()> body) override;
  bool IsDiskFile(std::string_view name) override;
  std::optional<FileIdentity> IdentifyFile(std::string_view name) override;
  int FlushScreen() noexcept override;
  void ReportRuntimeError(int code, std::string_view location) noexcept override;

  // A DOS path as a host path. For creating, a missing last component
  // keeps the name as given.
  ResolvedPath ResolvePath(std::string_view dos_path, PathFor use);

 private:
  OpenResult<TextChannel> OpenWrite(std::string_view name, bool replace);
  // The match of the latest search that a path names, or null.
  const FoundFile* LatestMatchOf(std::string_view path) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velt

#endif  // VELT_PLATFORM_DOS_PLATFORM_H_
