/*
 * Ends the process through _exit, which leaves buffered stdio output unflushed.
 */
#include "platform/process_end.h"

#include <unistd.h>

namespace platform {

void end_process_at_once(int exit_code) { ::_exit(exit_code); }

}  // namespace platform
