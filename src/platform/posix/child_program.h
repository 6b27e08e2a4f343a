#pragma once
// Running another program of ours and waiting for it, and tying a process's life to its parent.
// POSIX only: the Linux host's GTK fatal-error box and its automation mode use them.

namespace platform {

// Runs `program` with `argv` (null-terminated, argv[0] first) in the current environment and
// waits for it to end; returns at once when it cannot be started.
void run_program_and_wait(const char* program, char* const argv[]);

// The same with fork and execve only: async-signal-safe, for a signal handler.
void run_program_and_wait_from_signal(const char* program, char* const argv[]);

// Asks the system to send `signal_number` to this process when its parent ends.
void end_with_parent(int signal_number);

// True when the process that started this one has already ended.
bool parent_has_ended();

}  // namespace platform
