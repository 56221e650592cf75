// The printer on a Win32 host: the Windows device of the name the program
// opens (PRN, LPT1 to LPT3), a local port or one the user mapped to a
// printer on the network (net use LPT1: \\server\printer).
//
// Only Win32 code lives in this folder.
#include "platform/win32/windows_api.h"

#include <string>
#include <utility>

#include "platform/win32/win32_host.h"
#include "platform/win32/win32_io.h"

namespace velt {

namespace {

class DeviceJob : public PrintJob {
 public:
  explicit DeviceJob(HANDLE device) : device_(device) {}
  ~DeviceJob() override {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
  }

  // A device that refuses a write is a fault of the device.
  int Write(std::string_view bytes) override {
    if (device_ == INVALID_HANDLE_VALUE) return dos_error::kDeviceFault;
    return WriteAll(device_, bytes, false) == 0 ? 0 : dos_error::kDeviceFault;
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
