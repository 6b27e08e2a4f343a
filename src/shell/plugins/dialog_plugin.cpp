/*
 * Turns an `open` call into a native chooser and the user's choice into the call's answer. invoke
 * parses the arguments first, so a bad one is answered before a chooser exists, then hands a
 * heap-allocated request to show_chooser on the default main context. The request travels on as a
 * raw pointer to the response handler, which takes ownership back, collects the paths and answers
 * through the stored responder.
 */
#include "shell/plugins/dialog_plugin.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/utf8_lossy.h"
#include "shell/page_text.h"
#include "shell/plugins/plugin_args.h"

namespace shell {

namespace {

using nlohmann::json;

// Holds what one chooser needs after invoke has returned. parse_open_request fills only the
// options; parent and respond must be set before show_chooser runs, because it and its handler
// call them unchecked.
struct OpenRequest {
  bool directory = false;
  bool multiple = false;
  std::string title;
  // The folder the chooser opens in; empty for the chooser's own choice.
  std::string default_path;
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::vector<Filter> filters;
  std::function<GtkWindow*()> parent;
  Responder respond;
};

OpenRequest parse_open_request(const json& args) {
  OpenRequest request;
  request.directory = option_flag(args, "open", "directory");
  request.multiple = option_flag(args, "open", "multiple");
  const json* options = nullptr;
  // option_flag has already thrown for options that are neither an object nor null, so what falls
  // through here is an absent or null value, which keeps the defaults.
  if (args.is_object() && args.contains("options") && args["options"].is_object()) options = &args["options"];
  if (options == nullptr) return request;
  if (auto title = options->find("title"); title != options->end() && !title->is_null()) {
    if (!title->is_string()) throw_bad_argument("open", "options", "title must be a string");
    request.title = title->get<std::string>();
  }
  if (auto folder = options->find("defaultPath"); folder != options->end() && !folder->is_null()) {
    if (!folder->is_string()) throw_bad_argument("open", "options", "defaultPath must be a string");
    request.default_path = folder->get<std::string>();
  }
  if (auto filters = options->find("filters"); filters != options->end() && !filters->is_null()) {
    if (!filters->is_array()) throw_bad_argument("open", "options", "filters must be a list");
    for (const json& filter : *filters) {
      // A missing key is read as null and fails the type test, so the const operator[] below,
      // which needs the key to exist, is reached only when both keys are there.
      if (!filter.is_object() || !filter.value("name", json()).is_string() ||
          !filter.value("extensions", json()).is_array()) {
        throw_bad_argument("open", "options", "each filter needs a name and a list of extensions");
      }
      OpenRequest::Filter parsed{filter["name"].get<std::string>(), {}};
      for (const json& extension : filter["extensions"]) {
        if (!extension.is_string()) throw_bad_argument("open", "options", "extensions must be strings");
        parsed.extensions.push_back(extension.get<std::string>());
      }
      request.filters.push_back(std::move(parsed));
    }
  }
  return request;
}

// A glob that matches the extension in any letter case ("mp4" -> "*.[mM][pP]4").
std::string case_insensitive_glob(const std::string& extension) {
  std::string glob = "*.";
  for (char c : extension) {
    // The ASCII functions ignore the locale and leave digits and the bytes of non-ASCII letters as
    // they are; for those both forms are equal and the byte is copied without brackets.
    const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
    if (lower != upper) {
      glob += '[';
      glob += lower;
      glob += upper;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

}  // namespace

BridgeAnswer chosen_paths_answer(bool accepted, const std::vector<std::string>& paths, bool multiple) {
  if (!accepted) return BridgeAnswer::json(nullptr);
  json answer = json::array();
  for (const std::string& path : paths) {
    // In a multiple choice an unreadable name just drops out: two chosen paths, one of them not
    // UTF-8, give a list of one.
    if (std::optional<std::string> text = page_text_or_warn(path, "a chosen path")) answer.push_back(std::move(*text));
  }
  if (multiple) return BridgeAnswer::json(answer);
  if (!answer.empty()) return BridgeAnswer::json(answer.front());
  if (!paths.empty()) {
    // Answering null would look like a cancel: say why nothing came back.
    return BridgeAnswer::error(fmt::format("the chosen path \"{}\" is not valid UTF-8 and cannot be opened",
                                           commands::decode_utf8_lossy(paths.front())));
  }
  return BridgeAnswer::json(nullptr);
}

namespace {

gboolean show_chooser(gpointer data) {
  auto* request = static_cast<OpenRequest*>(data);
  const GtkFileChooserAction action =
      request->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      request->title.empty() ? nullptr : request->title.c_str(), request->parent(), action, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, request->multiple);
  // The answer is made of file names, so choices without a local path are kept out of the chooser.
  gtk_file_chooser_set_local_only(files, TRUE);
  // Only an existing folder is taken; any other path leaves the chooser where it would open.
  if (!request->default_path.empty() && g_file_test(request->default_path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(files, request->default_path.c_str());
  }
  for (const auto& filter : request->filters) {
    // Starts as a floating reference that gtk_file_chooser_add_filter takes over, so it is not
    // released here.
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, case_insensitive_glob(extension).c_str());
    }
    gtk_file_chooser_add_filter(files, gtk_filter);
  }
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     // Takes back the ownership that invoke released, so the request is freed when
                     // the handler ends, whether the user accepted or cancelled.
                     std::unique_ptr<OpenRequest> request(static_cast<OpenRequest*>(data));
                     GSList* chosen = response == GTK_RESPONSE_ACCEPT
                                          ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog))
                                          : nullptr;
                     std::vector<std::string> paths;
                     for (GSList* item = chosen; item != nullptr; item = item->next) {
                       // Copied into a string of our own, because the list and its names are freed
                       // before the answer is built.
                       paths.emplace_back(static_cast<const char*>(item->data));
                     }
                     g_slist_free_full(chosen, g_free);
                     g_object_unref(dialog);
                     request->respond(chosen_paths_answer(response == GTK_RESPONSE_ACCEPT, paths, request->multiple));
                   }),
                   request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  // Keeps the callback from running again when it was queued as a source; a second run would use a
  // request that the response handler frees.
  return G_SOURCE_REMOVE;
}

}  // namespace

bool DialogPlugin::invoke(std::string_view command, const json& args, const ShellPolicy&, Responder& respond) {
  if (command != "open") return false;
  try {
    auto request = std::make_unique<OpenRequest>(parse_open_request(args));
    request->parent = parent_;
    // Moved only after parsing has succeeded: a parse error must still find a usable `respond` in
    // the catch block below.
    request->respond = std::move(respond);
    // release() gives the request to the callback chain; keeping it in the unique_ptr would free
    // it while the chooser is still open.
    g_main_context_invoke(nullptr, show_chooser, request.release());
  } catch (const PluginCallError& error) {
    respond(error.answer());
  }
  return true;
}

}  // namespace shell
