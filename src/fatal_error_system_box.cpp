/*
 * Supplies the platform's error box for both callbacks; the captureless lambdas convert to plain
 * function pointers.
 */
#include "fatal_error.h"

#include "platform/error_box.h"

namespace host {

FatalErrorBox system_fatal_error_box() {
  return {[](const std::string& text) { platform::show_error_box(kFatalErrorCaption, text); },
          [](const char* text) { platform::show_error_box(kFatalErrorCaption, text); }};
}

}  // namespace host
