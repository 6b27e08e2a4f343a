/*
 * Runs a child process without a window and collects its standard output through an anonymous
 * pipe. The arguments are quoted and joined into one command line, the child gets the pipe's write
 * end and the NUL device as its standard handles, and the parent then reads until the pipe ends
 * and waits for the process to exit. OwnedHandle closes the handles on each return path.
 */
#include "platform/win32/hidden_process.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace platform {
namespace {

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  // Both null and INVALID_HANDLE_VALUE count as no handle, because CreateFileW reports failure
  // with the latter.
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (valid()) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::string quote_command_line_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
  std::string quoted = "\"";
  // Backslashes are held back until the next character shows whether they precede a quote: a\"b
  // becomes "a\\\"b", and an empty argument becomes "".
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they are literal.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');  // before the closing quote
  quoted.push_back('"');
  return quoted;
}

std::optional<std::string> run_hidden_process(const std::string& program, const std::vector<std::string>& arguments) {
  // The program is repeated as the first element, which the child sees as argv[0].
  std::string command_line = quote_command_line_argument(program);
  for (const std::string& argument : arguments) command_line += " " + quote_command_line_argument(argument);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle output_read, output_write;
  if (!::CreatePipe(output_read.out(), output_write.out(), &inheritable, 0)) return std::nullopt;
  // Only the child's ends are inherited.
  ::SetHandleInformation(output_read.get(), HANDLE_FLAG_INHERIT, 0);
  OwnedHandle null_device(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!null_device.valid()) return std::nullopt;

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device.get();
  startup.hStdOutput = output_write.get();
  startup.hStdError = null_device.get();
  PROCESS_INFORMATION process{};
  std::wstring wide_program = widen(program);
  // CreateProcessW may modify the command line, so it gets a writable buffer.
  std::wstring wide_command_line = widen(command_line);
  if (!::CreateProcessW(wide_program.c_str(), wide_command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
    return std::nullopt;
  }
  OwnedHandle process_handle(process.hProcess), thread_handle(process.hThread);
  // Our copy of the write end must go, or the pipe never reports its end.
  output_write.reset();
  null_device.reset();

  // The pipe is drained before the wait: a child blocked on a full pipe would never exit.
  std::string output;
  char buffer[4096];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(output_read.get(), buffer, sizeof buffer, &read, nullptr)) {
      if (::GetLastError() != ERROR_BROKEN_PIPE) return std::nullopt;
      break;
    }
    if (read == 0) break;
    output.append(buffer, read);
  }
  ::WaitForSingleObject(process_handle.get(), INFINITE);
  return output;
}

}  // namespace platform
