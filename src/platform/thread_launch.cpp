/*
 * Hands the task to a std::thread and detaches it, turning a std::system_error into false.
 */
#include "platform/thread_launch.h"

#include <system_error>
#include <thread>

namespace platform {

bool launch_detached_thread(std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace platform
