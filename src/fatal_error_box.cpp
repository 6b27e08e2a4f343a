#include "fatal_error_box.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <csignal>

#include <gtk/gtk.h>

#include "fatal_error.h"
#include "platform/posix/child_program.h"
#include "platform/process_end.h"

namespace host {

namespace {

// How long a failing worker thread waits for the main loop to show its box before it shows the
// box from a separate process instead (the main loop may be blocked or gone).
constexpr auto kMainLoopAnswerTimeout = std::chrono::seconds(5);

// This program's path as a C string, kept in static storage for the signal handler.
char g_self_executable[4096];
std::thread::id g_main_thread;
std::atomic<bool> g_main_loop_running{false};

// Shows the GTK box and runs a nested main loop until it is closed. The box has no owner window
// and is not modal: the player window keeps running while it is open. Closing it ends the process
// from the box's own response: a second box opened meanwhile runs its nested loop inside this
// one's, so returning from here would wait for that box too.
[[noreturn]] void run_gtk_box(const char* text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, static_cast<GtkDialogFlags>(0), GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", text);
  const std::string caption(kFatalErrorCaption);
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer) { platform::end_process_at_once(kFatalErrorExitCode); }),
                   nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { platform::end_process_at_once(kFatalErrorExitCode); }), nullptr);
  gtk_widget_show_all(dialog);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);  // nothing quits it: the box's response ends the process
  platform::end_process_at_once(kFatalErrorExitCode);
}

enum class BoxState { Pending, Shown, Abandoned };

struct MainLoopBox {
  std::string text;
  std::mutex mutex;
  std::condition_variable changed;
  BoxState state = BoxState::Pending;

};

gboolean show_box_on_main_loop(gpointer data) {
  auto box = *static_cast<std::shared_ptr<MainLoopBox>*>(data);
  {
    std::lock_guard lock(box->mutex);
    if (box->state == BoxState::Abandoned) return G_SOURCE_REMOVE;
    box->state = BoxState::Shown;
    box->changed.notify_all();
  }
  run_gtk_box(box->text.c_str());
}

void delete_box_handle(gpointer data) { delete static_cast<std::shared_ptr<MainLoopBox>*>(data); }

// Shows the box on the main loop from another thread and waits until closing it ends the process;
// false when the loop did not take it in time.
bool show_box_through_main_loop(const std::string& text) {
  auto box = std::make_shared<MainLoopBox>();
  box->text = text;
  g_main_context_invoke_full(g_main_context_default(), G_PRIORITY_HIGH, show_box_on_main_loop,
                             new std::shared_ptr<MainLoopBox>(box), delete_box_handle);
  std::unique_lock lock(box->mutex);
  if (!box->changed.wait_for(lock, kMainLoopAnswerTimeout, [&] { return box->state != BoxState::Pending; })) {
    box->state = BoxState::Abandoned;
    return false;
  }
  box->changed.wait(lock, [] { return false; });
  return true;
}

void show_box_in_process(const char* text) {
  char switch_text[] = "--fatal-error-box";
  char* argv[] = {g_self_executable, switch_text, const_cast<char*>(text), nullptr};
  platform::run_program_and_wait(g_self_executable, argv);
}

}  // namespace

void prepare_fatal_error_box(std::string self_executable) {
  std::strncpy(g_self_executable, self_executable.c_str(), sizeof(g_self_executable) - 1);
  g_main_thread = std::this_thread::get_id();
}

FatalErrorBox gtk_fatal_error_box(std::string self_executable) {
  prepare_fatal_error_box(std::move(self_executable));
  return {show_fatal_error_box, show_fatal_error_box_from_signal};
}

void fatal_error_box_main_loop_started() { g_main_loop_running.store(true); }

void show_fatal_error_box(const std::string& text) {
  if (g_main_loop_running.load()) {
    if (std::this_thread::get_id() == g_main_thread) run_gtk_box(text.c_str());
    if (show_box_through_main_loop(text)) return;
  }
  show_box_in_process(text.c_str());
}

void show_fatal_error_box_from_signal(const char* text) {
  char switch_text[] = "--fatal-error-box";
  char* argv[] = {g_self_executable, switch_text, const_cast<char*>(text), nullptr};
  platform::run_program_and_wait_from_signal(g_self_executable, argv);
}

int run_fatal_error_box_process(const char* text) {
  // The box goes when the failed process goes (the other thread's box closed, or it was killed).
  platform::end_with_parent(SIGKILL);
  if (platform::parent_has_ended()) return 1;
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  run_gtk_box(text);
}

}  // namespace host
