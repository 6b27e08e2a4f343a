/*
 * Answers ipc requests in two halves. On the main loop a request passes the preflight, sender,
 * method, command name and body size tests in that order, and the first failure finishes it at
 * once. An accepted command is posted to the command thread and routed there. Its answer comes
 * back through the default main context, where the waiting request is finished and released.
 */
#include "shell/ipc_scheme.h"

#include <atomic>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "shell/ipc_sender.h"
#include "shell/page_channel_wire.h"
#include "shell/scheme_response.h"

namespace shell {

namespace {

std::string read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return {};
  std::string body;
  char buffer[16384];
  for (;;) {
    const gssize got = g_input_stream_read(stream, buffer, sizeof(buffer), nullptr, nullptr);
    if (got <= 0) break;
    body.append(buffer, static_cast<std::size_t>(got));
    // Stops at the first excess, so the result is at most one 16384-byte buffer over the limit;
    // the caller recognises a body that is too large by that excess.
    if (body.size() > page_channel::kMaxArgumentBytes) break;
  }
  g_object_unref(stream);
  return body;
}

// Carries an answer and its receiver to the main loop in the one pointer a GLib callback takes.
struct PendingAnswer {
  std::function<void(BridgeAnswer)> deliver;
  BridgeAnswer answer;
};

gboolean deliver_answer(gpointer data) {
  // Takes ownership, so the answer is freed however this function ends.
  std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
  pending->deliver(std::move(pending->answer));
  return G_SOURCE_REMOVE;
}

void handle_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<IpcScheme*>(data);
  const std::string method = webkit_uri_scheme_request_get_http_method(request)
                                 ? webkit_uri_scheme_request_get_http_method(request)
                                 : "GET";
  const std::string origin = request_header(request, "Origin");
  const bool our_origin = origin == kAppOrigin;

  if (method == "OPTIONS") {
    // CORS preflight of the page's POST: only our own origin is told it may send.
    finish_with_text(request, our_origin ? 204 : 403, our_origin ? cors_headers() : HeaderList{}, "");
    return;
  }

  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  const IpcSender sender{origin, page_uri ? page_uri : "", view ? scheme->window_label_of(view) : std::nullopt};
  // A refusal carries CORS headers only for our own origin: our page can read the reason, a
  // foreign one cannot.
  if (std::optional<std::string> refusal = refuse_sender(sender)) {
    finish_with_text(request, 403, our_origin ? cors_headers() : HeaderList{}, *refusal);
    return;
  }
  // From here the sender is accepted, so its Origin equals kAppOrigin and the CORS headers need no
  // condition.
  if (method != "POST") {
    finish_with_text(request, 405, cors_headers(), "commands are sent with POST");
    return;
  }
  const std::optional<std::string> command = command_from_ipc_uri(webkit_uri_scheme_request_get_uri(request));
  if (!command) {
    finish_with_text(request, 404, cors_headers(), "the URL names no command");
    return;
  }
  std::string body = read_body(request);
  if (body.size() > page_channel::kMaxArgumentBytes) {
    finish_with_text(request, 413, cors_headers(), "the arguments are too large");
    return;
  }

  // Keeps the request alive until its answer comes; the callback finishes it and then drops this
  // reference. The label can be dereferenced because refuse_sender turns away a sender without
  // one.
  g_object_ref(request);
  post_command(*scheme, *command, std::move(body), *sender.window_label, [request](BridgeAnswer answer) {
    finish_with_bytes(request, answer.status, answer.content_type, cors_headers(), std::move(answer.body));
    g_object_unref(request);
  });
}

}  // namespace

void post_command(const IpcScheme& bridge, std::string command, std::string body, std::string window_label,
                  std::function<void(BridgeAnswer)> deliver) {
  // The strings move into the job, which may run after the caller has returned; the bridge is held
  // by reference and must outlive the job.
  bridge.commands->post([&bridge, command = std::move(command), body = std::move(body),
                         label = std::move(window_label), deliver = std::move(deliver)] {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    bridge.router->route(command, body, label, true, [answered, deliver](BridgeAnswer answer) {
      // The exchange returns false to the first answer alone, so a second one is dropped even if
      // two arrive at the same time.
      if (answered->exchange(true)) return;
      g_main_context_invoke(nullptr, deliver_answer, new PendingAnswer{deliver, std::move(answer)});
    });
  });
}

HeaderList cors_headers() {
  // Scripts can read the range headers of a cross-origin answer only because they are exposed
  // here; a preflight result may be reused for 600 seconds.
  return {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
          {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
          {"Access-Control-Allow-Headers", "Content-Type, Range"},
          {"Access-Control-Expose-Headers", "Content-Length, Content-Range, Accept-Ranges"},
          {"Access-Control-Max-Age", "600"}};
}

void register_ipc_scheme(WebKitWebContext* context, IpcScheme* scheme) {
  webkit_web_context_register_uri_scheme(context, kIpcScheme, handle_ipc_request, scheme, nullptr);
}

}  // namespace shell
