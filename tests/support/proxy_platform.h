// A platform that forwards every call to another, so that a test which
// injects one fault overrides one method.
#ifndef VELT_TESTS_SUPPORT_PROXY_PLATFORM_H_
#define VELT_TESTS_SUPPORT_PROXY_PLATFORM_H_

#include <utility>

#include "platform/platform.h"

namespace velt::testing {

// Hands calls and their results through unchanged between the caller and one wrapped platform,
// which does the work and holds the state. CountingFilePlatform and SmallFilesPlatform build on
// it: they override LocateBlockFile to return names of their own, and the files opened from those
// names never touch the wrapped platform.
class ProxyPlatform : public Platform {
 public:
  explicit ProxyPlatform(Platform& inner) : inner_(inner) {}

  std::string CommandTail() const override { return inner_.CommandTail(); }
  std::string CurrentDirectory(std::uint8_t drive) override {
    return inner_.CurrentDirectory(drive);
  }
  // record goes through by reference, so what inner_ leaves in it here is still there when the
  // caller passes it to FindNext.
  int FindFirst(std::string_view pattern, std::uint8_t attributes, SearchRecord& record) override {
    return inner_.FindFirst(pattern, attributes, record);
  }
  int FindNext(SearchRecord& record) override { return inner_.FindNext(record); }
  void WatchNextListing(ListingWatch watch) override { inner_.WatchNextListing(std::move(watch)); }
  void ClearScreen() override { inner_.ClearScreen(); }
  int CursorRow() override { return inner_.CursorRow(); }
  void GotoXY(int column, int row) override { inner_.GotoXY(column, row); }
  void ClearToEndOfLine() override { inner_.ClearToEndOfLine(); }
  char ReadKey() override { return inner_.ReadKey(); }
  std::unique_ptr<TextChannel> OpenScreen() override { return inner_.OpenScreen(); }
  OpenResult<TextChannel> OpenTextRead(std::string_view name) override {
    return inner_.OpenTextRead(name);
  }
  OpenResult<TextChannel> OpenTextWrite(std::string_view name) override {
    return inner_.OpenTextWrite(name);
  }
  OpenResult<TextChannel> OpenTextReplace(std::string_view name) override {
    return inner_.OpenTextReplace(name);
  }
  void ReportDestinationKnown(std::string_view report_name) override {
    inner_.ReportDestinationKnown(report_name);
  }
  bool StandardOutputIsScreen() override { return inner_.StandardOutputIsScreen(); }
  std::string EnvironmentVariable(std::string_view name) override {
    return inner_.EnvironmentVariable(name);
  }
  std::unique_ptr<BlockFileName> LocateBlockFile(std::string_view path) override {
    return inner_.LocateBlockFile(path);
  }
  bool BreakPending() override { return inner_.BreakPending(); }
  // inner_ checks for a break by its own rule and cannot see a subclass's BreakPending.
  // CountingFilePlatform therefore overrides both: past its deadline its BreakPending is true, and
  // its CheckBreak throws the RunStop itself.
  void CheckBreak() override { inner_.CheckBreak(); }
  unsigned ProcessorCount() override { return inner_.ProcessorCount(); }
  std::thread StartWorker(std::function<void()> body) override {
    return inner_.StartWorker(std::move(body));
  }
  std::thread StartHelper(std::function<void()> body) override {
    return inner_.StartHelper(std::move(body));
  }
  bool IsDiskFile(std::string_view name) override { return inner_.IsDiskFile(name); }
  std::optional<FileIdentity> IdentifyFile(std::string_view name) override {
    return inner_.IdentifyFile(name);
  }
  // As this is noexcept, an exception out of inner_ would end the program here, and an override
  // must be noexcept too.
  int FlushScreen() noexcept override { return inner_.FlushScreen(); }
  void ReportRuntimeError(int code, std::string_view location) noexcept override {
    inner_.ReportRuntimeError(code, location);
  }

 protected:
  // Gives subclasses the wrapped platform itself, past their own overrides.
  Platform& inner() { return inner_; }

 private:
  // Not owned: the wrapped platform must outlive the proxy.
  Platform& inner_;
};

}  // namespace velt::testing

#endif  // VELT_TESTS_SUPPORT_PROXY_PLATFORM_H_
