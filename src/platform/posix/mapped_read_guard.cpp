#include "platform/mapped_read_guard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace platform {
namespace {

thread_local sigjmp_buf* active_guard = nullptr;
struct sigaction previous_action {};
std::once_flag installed;

// A fault inside a guarded read jumps back to its guard; any other one goes to the handler that
// was installed before ours, or to the default action (the fault then repeats and ends the process).
void on_bus_error(int signal_number, siginfo_t* info, void* user_context) {
  if (active_guard != nullptr) siglongjmp(*active_guard, 1);
  if ((previous_action.sa_flags & SA_SIGINFO) != 0 && previous_action.sa_sigaction != nullptr) {
    previous_action.sa_sigaction(signal_number, info, user_context);
    return;
  }
  if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
    previous_action.sa_handler(signal_number);
    return;
  }
  ::signal(signal_number, SIG_DFL);
}

}  // namespace

void install_mapped_read_guard() {
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous_action);
  });
}

bool run_guarded_mapped_read(void (*body)(void*), void* context) {
  install_mapped_read_guard();
  sigjmp_buf guard;
  // The mask is saved so that SIGBUS, blocked while its handler runs, is unblocked after the jump.
  if (sigsetjmp(guard, 1) != 0) {
    active_guard = nullptr;
    return false;
  }
  active_guard = &guard;
  body(context);
  active_guard = nullptr;
  return true;
}

}  // namespace platform
