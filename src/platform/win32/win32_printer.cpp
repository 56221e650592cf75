// The printer on a Win32 host: the Windows device of the name the program
// opens (PRN, LPT1 to LPT3), a local port or one the user mapped to a
// printer on the network (net use LPT1: \\server\printer).
//
// Only Win32 code lives in this folder.
#include <string>
#include <utility>

#include "platform/win32/win32_host.h"
#include "platform/win32/win32_io.h"
#include "platform/win32/windows_api.h"

namespace velt {

namespace {

class DeviceJob : public PrintJob {
 public:
  explicit DeviceJob(HANDLE device) : device_(device) {}
  ~DeviceJob() override {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
  }

  // A device that refuses a write is a fault of the device; one that takes
  // nothing more waits for a Ctrl-C at most (kHostBreak).
  int Write(std::string_view bytes) override {
    if (device_ == INVALID_HANDLE_VALUE) return dos_error::kDeviceFault;
    const unsigned long error = WriteAll(device_, bytes, [] { return BreakPending(); });
    if (error == kBreakInterrupted) return kHostBreak;
    return error == 0 ? 0 : dos_error::kDeviceFault;
  }

  int Close() override {
    HANDLE device = std::exchange(device_, INVALID_HANDLE_VALUE);
    if (device == INVALID_HANDLE_VALUE) return dos_error::kDeviceFault;
    return CloseHandle(device) ? 0 : dos_error::kDeviceFault;
  }

 private:
  HANDLE device_;
};

class DevicePrinter : public Printer {
 public:
  OpenResult<PrintJob> Open(std::string_view device) override {
    std::wstring name = device == "LPT1" || device == "LPT2" || device == "LPT3"
                            ? WideFromCp437(device)
                            : std::wstring(L"PRN");
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
      return OpenResult<PrintJob>::Failed(dos_error::kDeviceFault);
    return std::unique_ptr<PrintJob>(std::make_unique<DeviceJob>(handle));
  }
};

}  // namespace

std::unique_ptr<Printer> MakeDevicePrinter() {
  return std::make_unique<DevicePrinter>();
}

}  // namespace velt
