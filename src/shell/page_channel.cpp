/*
 * Takes commands from a view's web process as user messages and sends the answers back as their
 * replies. handle_call checks the form, sender, command name and size, then posts the command; its
 * callback builds the reply on the main loop. A request to open a socket instead replaces the
 * view's command socket and returns the peer's descriptor. One ViewChannel per view holds that
 * socket and the sender snapshot, which follows the view's URI; a new document, a page of another
 * origin or the end of the web process closes the socket.
 */
#include "shell/page_channel.h"

#include <memory>
#include <span>
#include <string>

#include <fmt/format.h>
#include <gio/gunixfdlist.h>

#include <unistd.h>

#include "platform/shared_memory.h"
#include "shell/command_socket.h"
#include "shell/ipc_sender.h"
#include "shell/page_channel_wire.h"
#include "shell/shell_log.h"

namespace shell {

namespace {

namespace wire = page_channel;

// The size field counts the whole body even when the inline array is empty, so it also gives the
// length of a body sent in a block. The array copies its bytes, so inline_body need only last
// through this call.
GVariant* answer_parameters(const BridgeAnswer& answer, std::span<const std::uint8_t> inline_body,
                            std::uint64_t reader_limit) {
  // The casts matter: these are variadic arguments, and "u" and "t" read exactly 32 and 64 bits.
  return g_variant_new("(ust@ayt)", static_cast<guint32>(answer.status), answer.content_type.c_str(),
                       static_cast<guint64>(answer.body.size()),
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, inline_body.data(), inline_body.size(), 1),
                       static_cast<guint64>(reader_limit));
}

// Sends the failure text inline whatever its length and without descriptors, so reporting a failed
// block does not need another block.
WebKitUserMessage* failure_message(const std::string& reason) {
  const BridgeAnswer failure = BridgeAnswer::unshared(reason);
  log_warning(std::string_view(reinterpret_cast<const char*>(failure.body.data()), failure.body.size()));
  return webkit_user_message_new(wire::kAnswerMessage, answer_parameters(failure, failure.body, 0));
}

// The reply message of an answer: a short body inline, a longer one in a shared-memory block,
// and a range read's file after it. A file that cannot be handed over is left out (the page's
// later reads come here again); a block that cannot be made fails the answer.
WebKitUserMessage* answer_message(BridgeAnswer answer) {
  // A body of exactly kInlineBodyBytes still goes inline.
  const bool in_block = answer.body.size() > wire::kInlineBodyBytes;
  GUnixFDList* descriptors = g_unix_fd_list_new();
  GError* error = nullptr;
  if (in_block) {
    auto block = platform::SharedMemoryBlock::create_with("tavelo-answer", std::as_bytes(std::span(answer.body)));
    // The list duplicates the descriptor, so the reply does not depend on `block` outliving this
    // scope. When the block itself could not be made, the append is skipped and `error` stays
    // null, which is why the reason is chosen by `block`.
    if (!block || g_unix_fd_list_append(descriptors, block->descriptor(), &error) < 0) {
      const std::string reason = block ? error->message : platform::system_error_text(block.error());
      g_clear_error(&error);
      g_object_unref(descriptors);
      return failure_message(reason);
    }
  }
  std::uint64_t reader_limit = 0;
  // The block is appended first, so the file is descriptor 1 behind a block and descriptor 0
  // without one. The limit is set only after a successful append: a nonzero limit therefore means
  // that a file is present.
  if (answer.reader && answer.reader->max_bytes > 0 &&
      g_unix_fd_list_append(descriptors, static_cast<int>(answer.reader->file->native_handle()), &error) >= 0) {
    reader_limit = answer.reader->max_bytes;
  }
  g_clear_error(&error);
  const std::span<const std::uint8_t> inline_body = in_block ? std::span<const std::uint8_t>{} : answer.body;
  GVariant* parameters = answer_parameters(answer, inline_body, reader_limit);
  WebKitUserMessage* message = g_unix_fd_list_get_length(descriptors) > 0
                                   ? webkit_user_message_new_with_fd_list(wire::kAnswerMessage, parameters, descriptors)
                                   : webkit_user_message_new(wire::kAnswerMessage, parameters);
  g_object_unref(descriptors);  // the message holds its own duplicates of the descriptors
  return message;
}

void reply(WebKitUserMessage* call, BridgeAnswer answer) {
  // A refused or failed call never hands a file over.
  if (answer.status < 200 || answer.status > 299) answer.reader.reset();
  webkit_user_message_send_reply(call, answer_message(std::move(answer)));
}

// The page channel's state of one view, on the main loop: who its calls come from, for the
// command thread, and the shell's end of the command socket its web process holds, if any.
struct ViewChannel {
  const IpcScheme* bridge = nullptr;
  // The command socket is opened with this same object, so a later update_sender reaches it
  // without opening the socket again.
  std::shared_ptr<SenderSnapshot> sender = std::make_shared<SenderSnapshot>();
  std::shared_ptr<CommandSocket> socket;

  void close_socket() {
    // Does nothing when there is no socket, so the signal handlers can call it in any order and
    // more than once.
    if (socket) socket->close();
    socket.reset();
  }
  // Runs when the view drops its data, so the socket ends with the view at the latest.
  ~ViewChannel() { close_socket(); }
};

void update_sender(WebKitWebView* view, ViewChannel& channel) {
  const char* uri = webkit_web_view_get_uri(view);
  // A view without a URI is stored with an empty one, which refuse_sender does not accept.
  channel.sender->set(uri != nullptr ? uri : "", channel.bridge->window_label_of(view));
}

void reply_without_socket(WebKitUserMessage* request) {
  // A reply without a descriptor means that there is no socket; a successful one has the same name
  // and differs by its descriptor list.
  webkit_user_message_send_reply(request, webkit_user_message_new(wire::kOpenSocketMessage, nullptr));
}

// Hands the web process its end of a new command socket when the request passes the sender
// check; the view's socket before is closed either way.
void open_socket(WebKitWebView* view, WebKitUserMessage* request, ViewChannel& channel) {
  channel.close_socket();
  GVariant* parameters = webkit_user_message_get_parameters(request);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(wire::kOpenSocketFormat))) {
    reply_without_socket(request);
    return;
  }
  const char* frame_uri = nullptr;
  // The type was checked first because g_variant_get requires a matching format. "&s" borrows the
  // text from the parameters, so it is valid only while the request holds them.
  g_variant_get(parameters, "(&s)", &frame_uri);
  const std::string origin = uri_origin(frame_uri);
  const char* page_uri = webkit_web_view_get_uri(view);
  const IpcSender sender{origin, page_uri ? page_uri : "", channel.bridge->window_label_of(view)};
  if (refuse_sender(sender)) {
    reply_without_socket(request);
    return;
  }
  // Brings the snapshot up to date before the socket can carry its first call.
  update_sender(view, channel);
  auto opened = channel.bridge->sockets->open(channel.sender);
  if (!opened) {
    log_warning(opened.error());
    reply_without_socket(request);
    return;
  }
  GUnixFDList* descriptors = g_unix_fd_list_new();
  GError* error = nullptr;
  // The list takes a duplicate, so our copy of the peer is closed whether or not this succeeds.
  // Left open, it would keep the connection alive after the web process had closed its end.
  const bool handed = g_unix_fd_list_append(descriptors, opened->peer, &error) >= 0;
  ::close(opened->peer);
  if (!handed) {
    log_warning(std::string("no command socket: ") + error->message);
    g_clear_error(&error);
    g_object_unref(descriptors);
    // The peer was not handed over, so the shell's end is closed here and does not reach the
    // channel.
    opened->socket->close();
    reply_without_socket(request);
    return;
  }
  // Stored only once the peer is in the list, so every failure above leaves the channel without a
  // socket.
  channel.socket = std::move(opened->socket);
  webkit_user_message_send_reply(request,
                                 webkit_user_message_new_with_fd_list(wire::kOpenSocketMessage, nullptr, descriptors));
  g_object_unref(descriptors);
}

gboolean handle_call(WebKitWebView* view, WebKitUserMessage* call, gpointer data) {
  auto* channel = static_cast<ViewChannel*>(data);
  if (g_strcmp0(webkit_user_message_get_name(call), wire::kOpenSocketMessage) == 0) {
    open_socket(view, call, *channel);
    return TRUE;
  }
  // FALSE leaves messages of other names unclaimed; from here on each path answers the call and
  // returns TRUE.
  if (g_strcmp0(webkit_user_message_get_name(call), wire::kCallMessage) != 0) return FALSE;
  const IpcScheme* bridge = channel->bridge;
  GVariant* parameters = webkit_user_message_get_parameters(call);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(wire::kCallFormat))) {
    reply(call, BridgeAnswer::error("the call has another form"));
    return TRUE;
  }
  const char* frame_uri = nullptr;
  const char* command = nullptr;
  GVariant* body_variant = nullptr;
  // The two strings are borrowed from the call, while "@ay" returns a new reference that is
  // released once the body has been copied.
  g_variant_get(parameters, "(&s&s@ay)", &frame_uri, &command, &body_variant);
  gsize body_size = 0;
  const auto* body_data = static_cast<const char*>(g_variant_get_fixed_array(body_variant, &body_size, 1));
  // The explicit length keeps NUL bytes in the body, and an empty array, whose data may be null,
  // gives an empty string.
  std::string body(body_data != nullptr ? body_data : "", body_size);
  g_variant_unref(body_variant);

  // The calling frame's origin stands where ipc:// checks the request's Origin header.
  const std::string origin = uri_origin(frame_uri);
  const char* page_uri = webkit_web_view_get_uri(view);
  const IpcSender sender{origin, page_uri ? page_uri : "", bridge->window_label_of(view)};
  if (std::optional<std::string> refusal = refuse_sender(sender)) {
    reply(call, BridgeAnswer::refused(*refusal));
    return TRUE;
  }
  if (*command == '\0') {
    reply(call, BridgeAnswer::text(404, "the call names no command"));
    return TRUE;
  }
  if (body.size() > wire::kMaxArgumentBytes) {
    reply(call, BridgeAnswer::text(413, "the arguments are too large"));
    return TRUE;
  }

  // The answer comes after this handler has returned, so the call needs its own reference until
  // the callback has replied. The borrowed command text is copied into a string by the call to
  // post_command.
  g_object_ref(call);
  post_command(*bridge, command, std::move(body), *sender.window_label, [call](BridgeAnswer answer) {
    reply(call, std::move(answer));
    g_object_unref(call);
  });
  return TRUE;
}

}  // namespace

void connect_page_channel(WebKitWebView* view, const IpcScheme* bridge) {
  auto* channel = new ViewChannel();
  channel->bridge = bridge;
  // The view owns the channel from here on. Setting the key again would delete this channel while
  // the handlers below still point to it, so a view must be connected only once.
  g_object_set_data_full(G_OBJECT(view), "tavelo-page-channel", channel,
                         [](gpointer data) { delete static_cast<ViewChannel*>(data); });
  g_signal_connect(view, "user-message-received", G_CALLBACK(handle_call), channel);
  // The command socket lives for one document of our own page in one web process.
  g_signal_connect(view, "notify::uri", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
                     auto* channel = static_cast<ViewChannel*>(data);
                     update_sender(view, *channel);
                     const char* uri = webkit_web_view_get_uri(view);
                     if (uri_origin(uri != nullptr ? uri : "") != kAppOrigin) channel->close_socket();
                   }),
                   channel);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     // At the commit the new document replaces the old one; until then the old
                     // page keeps its socket. A reload may leave the URI unchanged, so the URI
                     // signal alone would not cover it.
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<ViewChannel*>(data)->close_socket();
                   }),
                   channel);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                     // The peer's holder is gone; the next web process has to ask for a socket of
                     // its own.
                     static_cast<ViewChannel*>(data)->close_socket();
                   }),
                   channel);
}

void revoke_page_readers(WebKitWebView* view) {
  // Sent without a callback, so nothing reports completion: the web process may still hold the
  // files when this returns.
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(wire::kRevokeReadersMessage, nullptr), nullptr,
                                       nullptr, nullptr);
}

void use_web_extension_folder(WebKitWebContext* context, const std::string& folder) {
  if (!folder.empty()) webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

}  // namespace shell
