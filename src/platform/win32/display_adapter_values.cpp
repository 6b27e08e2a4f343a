#include "platform/display_adapter_values.h"

#include <windows.h>

#include "platform/win32/hidden_process.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

constexpr std::string_view DISPLAY_ADAPTER_CLASS_KEY =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

// reg.exe of the system folder: a bare "reg" would be looked up in the current folder first.
std::optional<std::string> registry_tool_path() {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return narrow(std::wstring_view(folder, length)) + "\\reg.exe";
}

}  // namespace

std::optional<std::string> query_display_adapter_values(std::string_view value_name) {
  const auto tool = registry_tool_path();
  if (!tool) return std::nullopt;
  return run_hidden_process(*tool, {"query", std::string(DISPLAY_ADAPTER_CLASS_KEY), "/s", "/v", std::string(value_name)});
}

}  // namespace platform
