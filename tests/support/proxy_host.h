// A host that forwards every call to another, so that a test which injects
// one fault of the machine overrides one method.
#ifndef VELT_TESTS_SUPPORT_PROXY_HOST_H_
#define VELT_TESTS_SUPPORT_PROXY_HOST_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/host.h"

namespace velt::testing {

// Passes calls straight to the host given at construction and hands back what that host returns,
// with no state besides the reference to it. A subclass reaches the wrapped host by a qualified
// call such as ProxyHost::Stat, since an unqualified one inside its own override would call itself
// again. Calls that the wrapped host makes on itself do not come back through the proxy, so an
// override does not change them.
class ProxyHost : public Host {
 public:
  // Only a reference is kept, so inner must outlive this object.
  explicit ProxyHost(Host& inner) : inner_(inner) {}

  std::string CommandTail() override { return inner_.CommandTail(); }
  HostDrives Drives() override { return inner_.Drives(); }
  std::string WorkingDirectory() override { return inner_.WorkingDirectory(); }
  int ListFolder(const std::string& folder, const FolderVisit& visit) override {
    return inner_.ListFolder(folder, visit);
  }
  std::optional<HostFileStatus> Stat(const std::string& path, bool follow_links) override {
    return inner_.Stat(path, follow_links);
  }
  OpenResult<HostFile> OpenRead(const std::string& path) override { return inner_.OpenRead(path); }
  OpenResult<HostFile> OpenCreate(const std::string& path) override {
    return inner_.OpenCreate(path);
  }
  OpenResult<HostFile> OpenReplace(const std::string& path) override {
    return inner_.OpenReplace(path);
  }
  // A subclass that returns another file here leaves StandardInputIsKeyboard answering for inner_,
  // so it overrides both where the two must agree.
  HostFile& StandardInput() override { return inner_.StandardInput(); }
  bool StandardInputIsKeyboard() override { return inner_.StandardInputIsKeyboard(); }
  bool StandardOutputIsScreen() override { return inner_.StandardOutputIsScreen(); }
  HostFile& StandardOutput() override { return inner_.StandardOutput(); }
  void ReportDestinationKnown(bool on_standard_output) override {
    inner_.ReportDestinationKnown(on_standard_output);
  }
  std::string EnvironmentVariable(std::string_view name) override {
    return inner_.EnvironmentVariable(name);
  }
  OpenResult<HostBlockFile> OpenBlockFile(const std::string& path) override {
    return inner_.OpenBlockFile(path);
  }
  bool ReaderGoneEndsQuietly() override { return inner_.ReaderGoneEndsQuietly(); }
  int EndForGoneReader() override { return inner_.EndForGoneReader(); }
  bool BreakPending() override { return inner_.BreakPending(); }
  // Forwarded apart from BreakPending: overriding one does not change what the other reports.
  bool TakeBreak() override { return inner_.TakeBreak(); }
  unsigned ProcessorCount() override { return inner_.ProcessorCount(); }
  // body is taken by value and moved on, which spares a second copy of what it captured.
  std::thread StartThread(std::function<void()> body) override {
    return inner_.StartThread(std::move(body));
  }
  std::thread StartSharingThread(std::function<void()> body) override {
    return inner_.StartSharingThread(std::move(body));
  }
  Screen& ConsoleScreen() override { return inner_.ConsoleScreen(); }
  Printer& SystemPrinter() override { return inner_.SystemPrinter(); }

 private:
  Host& inner_;
};

}  // namespace velt::testing

#endif  // VELT_TESTS_SUPPORT_PROXY_HOST_H_
