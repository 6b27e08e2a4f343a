#pragma once
// The system's modal error box: an error icon, the caption, the text and one OK button, shown from
// the calling thread, without an owner window. Returns when the box is closed (or could not be
// shown). On Linux the host's GTK box (src/fatal_error_box.cpp) stands in its place: the system
// itself has none.
#include <string_view>

namespace platform {

void show_error_box(std::string_view caption, std::string_view text);

}  // namespace platform
