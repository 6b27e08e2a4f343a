#pragma once
// The fatal-error box itself: a GTK message box on the window's main loop when that loop answers,
// else in a separate process of this program.
#include <string>
#include <string_view>

#include "fatal_error.h"

namespace host {

// The GTK box for install_fatal_error_hook, prepared with this program's path (for the box
// process).
FatalErrorBox gtk_fatal_error_box(std::string self_executable);

inline constexpr std::string_view kFatalErrorBoxSwitch = "--fatal-error-box";

// Remembers this program's path and the main thread, for the separate box process.
void prepare_fatal_error_box(std::string self_executable);
// Called on the main thread once its GTK main loop runs; from then on boxes of any thread are
// shown there in a nested loop (the window keeps running).
void fatal_error_box_main_loop_started();

// Shows the box; closing it ends the process (exit code 7, no clean-up). Returns only when no box
// could be shown, or after a box process of its own ended.
void show_fatal_error_box(const std::string& text);

// Async-signal-safe: shows the box in a separate process and waits for it to close.
void show_fatal_error_box_from_signal(const char* text);

// Body of `tavelo-player --fatal-error-box TEXT`: shows the box, which ends this process when it is
// closed; answers an exit code only when no box could be shown.
int run_fatal_error_box_process(const char* text);

}  // namespace host
