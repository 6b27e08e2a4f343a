#include "platform/posix/child_program.h"

#include <cerrno>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

void wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void run_program_and_wait(const char* program, char* const argv[]) {
  pid_t child = -1;
  if (::posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0) return;
  wait_for(child);
}

void run_program_and_wait_from_signal(const char* program, char* const argv[]) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execve(program, argv, environ);
    ::_exit(127);
  }
  if (child < 0) return;
  wait_for(child);
}

void end_with_parent(int signal_number) { ::prctl(PR_SET_PDEATHSIG, signal_number); }

// An orphan is adopted by init (or a subreaper); the parent it had is gone then.
bool parent_has_ended() { return ::getppid() == 1; }

}  // namespace platform
