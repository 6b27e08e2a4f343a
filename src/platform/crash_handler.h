#pragma once
// The last stop of a crash (an invalid memory access, an illegal instruction, an abort): one
// process-wide handler that gets a description of it on the crashing thread.

namespace platform {

// `on_crash` runs on the crashing thread with a text such as "fatal signal SIGSEGV (invalid
// memory access) at address 0x10" (POSIX) or "fatal exception 0xc0000005 (access violation) at
// address 0x10" (Windows). On POSIX it runs inside a signal handler on an alternate stack and may
// only do async-signal-safe work. It must not return: the crash would repeat.
void install_crash_handler(void (*on_crash)(const char* description));

}  // namespace platform
