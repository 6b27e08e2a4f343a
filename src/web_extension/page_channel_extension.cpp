// Web-process side of the page channel. In the top frame of a page of our own origin it defines
// the frozen `window.__TAVELO_CHANNEL__ = { invoke(command, argsJson) }`; a call goes to the shell
// as a user message and its promise settles with `{ status, type, body }` when the reply comes:
// `body` is an ArrayBuffer for raw bytes (read from the shell's shared-memory block, whose
// descriptor is closed at once, see answer_slots.h) and a string otherwise. A range read's reply
// also hands over the file it came from; later range reads of the same path are answered here from
// that file, without a message (range_readers.h). Once the shell has handed the page its end of a
// command socket (command_socket_wire.h), calls and answers travel on it instead of as user
// messages. Other pages and frames get nothing.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit-web-extension.h>

#include "platform/shared_memory.h"
#include "shell/command_socket_wire.h"
#include "shell/ipc_sender.h"
#include "shell/page_channel_wire.h"
#include "web_extension/answer_slots.h"
#include "web_extension/page_sockets.h"
#include "web_extension/range_readers.h"

namespace {

namespace wire = shell::page_channel;

constexpr std::string_view kBytesType = "application/octet-stream";
constexpr const char* kTextType = "text/plain; charset=utf-8";

WebKitWebExtension* g_extension = nullptr;
guint64 g_last_calling_page = 0;

// Asks the engine of the page that last called for a collection soon (JSGarbageCollect only
// reports an abandoned object graph), so the memory of dropped slots goes back.
void collect_dropped_slots() {
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, g_last_calling_page);
  if (page == nullptr) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef context = frame != nullptr ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context != nullptr) JSGarbageCollect(context);
}

// Defines the page global around the native `send(command, body, settle, reject)`. A raw answer
// comes either as a buffer the page may keep (`own`) or as a buffer the native side filled, which
// is pinned (it could never be transferred to a worker): of that the page gets a copy of its own,
// made before `settle` returns with functions taken before any page script ran, so the page never
// sees the native buffer.
constexpr const char* kChannelScript = R"JS((function (send) {
  const { apply } = Reflect;
  const Buffer = ArrayBuffer;
  const Bytes = Uint8Array;
  const setBytes = Bytes.prototype.set;
  const copyOf = (filled, length) => {
    const own = new Buffer(length);
    apply(setBytes, new Bytes(own), [new Bytes(filled, 0, length)]);
    return own;
  };
  const invoke = (command, body) => new Promise((resolve, reject) =>
    send(String(command), body === undefined ? '{}' : String(body),
      (status, type, payload, length, own) =>
        resolve({ status, type, body: typeof payload === 'string' || own ? payload : copyOf(payload, length) }),
      (message) => reject(new TypeError(message))));
  Object.defineProperty(window, '__TAVELO_CHANNEL__', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false });
}))JS";

bool is_app_page(const char* uri) { return uri != nullptr && shell::uri_origin(uri) == shell::kAppOrigin; }

// The page's settle and reject functions of one call, held until its reply comes, and for a
// range read the path (as the page wrote it) whose file the reply may hand over.
struct PendingCall {
  PendingCall(JSCValue* settle_function, JSCValue* reject_function)
      : settle(JSC_VALUE(g_object_ref(settle_function))), reject(JSC_VALUE(g_object_ref(reject_function))) {}
  JSCValue* settle;
  JSCValue* reject;
  std::optional<std::string> range_path;
  std::uint64_t page_id = 0;
  std::uint64_t reader_generation = 0;
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() {
    g_object_unref(settle);
    g_object_unref(reject);
  }
};

web_extension::RangeReaderTable& readers() {
  static auto* table = new web_extension::RangeReaderTable();
  return *table;
}

void reject_call(const PendingCall& call, const char* message) {
  JSCValue* result = jsc_value_function_call(call.reject, G_TYPE_STRING, message, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
}

// `length` is the answer's length in bytes, of which a raw body the page copies from may hold
// more.
void settle_call(const PendingCall& call, guint status, const char* type, web_extension::PageBody body, gsize length) {
  JSCValue* result = jsc_value_function_call(call.settle, G_TYPE_UINT, status, G_TYPE_STRING, type, JSC_TYPE_VALUE,
                                             body.value, G_TYPE_DOUBLE, static_cast<double>(length), G_TYPE_BOOLEAN,
                                             body.page_owned, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
  g_object_unref(body.value);
}

void settle_with_text(const PendingCall& call, guint status, const char* text) {
  settle_call(call, status, kTextType, {jsc_value_new_string(jsc_value_get_context(call.settle), text), false},
              std::strlen(text));
}

JSCValue* text_of(JSCContext* context, const void* bytes, gsize size) {
  GBytes* text = g_bytes_new(bytes, size);
  JSCValue* value = jsc_value_new_string_from_bytes(context, text);
  g_bytes_unref(text);
  return value;
}

web_extension::PageBody bytes_of(JSCContext* context, const void* bytes, gsize size) {
  const web_extension::AnswerBuffer buffer = web_extension::answer_buffer(context, size);
  if (size != 0) std::memcpy(buffer.bytes, bytes, size);
  return web_extension::page_body(context, buffer, size);
}

// The body of an answer whose bytes are in the shell's shared-memory block (`fd`, ours): read once
// from the block straight into the page's buffer (or text), the descriptor closed at once. Null,
// with the call rejected, when the block cannot be read or holds less than the answer says.
web_extension::PageBody block_body(JSCContext* context, int fd, guint64 length, bool raw, const PendingCall& call) {
  web_extension::PageBody body;
  // Nothing is allocated for more than the block holds.
  tl::expected<void, platform::SystemError> read = platform::check_shared_block_holds(fd, length);
  if (read && raw) {
    const web_extension::AnswerBuffer buffer = web_extension::answer_buffer(context, length);
    read = platform::read_shared_block(fd, {buffer.bytes, length});
    if (read) {
      body = web_extension::page_body(context, buffer, length);
    } else {
      web_extension::discard(buffer);
    }
  } else if (read) {
    std::string text(length, '\0');
    read = platform::read_shared_block(fd, std::as_writable_bytes(std::span(text)));
    if (read) body.value = text_of(context, text.data(), text.size());
  }
  ::close(fd);
  if (read) return body;
  const std::string message = "the host's answer could not be read: " + platform::system_error_text(read.error());
  reject_call(call, message.c_str());
  return {};
}

// Keeps the file a range read's answer handed over (`fd`, ours), unless readers were revoked
// since the call was sent; else closes it.
void keep_reader(const PendingCall& call, int fd, guint64 max_bytes) {
  if (!call.range_path || call.reader_generation != readers().generation()) {
    ::close(fd);
    return;
  }
  readers().keep(call.page_id, *call.range_path, {fd, max_bytes});
}

void settle_answer(const PendingCall& call, const web_extension::ShellAnswer& answer) {
  if (answer.reader >= 0) keep_reader(call, answer.reader, answer.reader_limit);
  JSCContext* context = jsc_value_get_context(call.settle);
  const bool raw = kBytesType == answer.type;
  web_extension::PageBody body;
  if (answer.in_block && answer.block >= 0) {
    body = block_body(context, answer.block, answer.length, raw, call);
  } else if (answer.in_block || answer.length != answer.inline_body.size()) {
    if (answer.block >= 0) ::close(answer.block);
    reject_call(call, "the host's answer has another length than it says");
  } else if (raw) {
    body = bytes_of(context, answer.inline_body.data(), answer.inline_body.size());
  } else {
    body.value = text_of(context, answer.inline_body.data(), answer.inline_body.size());
  }
  if (body.value != nullptr) settle_call(call, answer.status, answer.type.c_str(), body, answer.length);
}

// The calls of each page sent as user messages and not yet answered. A page's calls take its
// socket only when there are none, so the shell runs them in the order the page made them.
std::map<guint64, int>& messages_in_flight() {
  static auto* counts = new std::map<guint64, int>();
  return *counts;
}

void deliver_reply(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  --messages_in_flight()[call->page_id];
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (reply == nullptr) {
    reject_call(*call, error != nullptr ? error->message : "the host did not answer");
    g_clear_error(&error);
    return;
  }
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(wire::kAnswerFormat))) {
    g_object_unref(reply);
    reject_call(*call, "the host's answer has another form");
    return;
  }
  guint status = 0;
  const char* type = nullptr;
  guint64 length = 0;
  GVariant* inline_body = nullptr;
  guint64 reader_limit = 0;
  g_variant_get(parameters, "(u&st@ayt)", &status, &type, &length, &inline_body, &reader_limit);
  gsize inline_size = 0;
  const void* inline_data = g_variant_get_fixed_array(inline_body, &inline_size, 1);

  GUnixFDList* descriptors = webkit_user_message_get_fd_list(reply);
  const int descriptor_count = descriptors != nullptr ? g_unix_fd_list_get_length(descriptors) : 0;
  // A body that is not inline is in the block, the first descriptor; a handed-over file is last.
  web_extension::ShellAnswer answer{status, type, length, {static_cast<const std::byte*>(inline_data), inline_size},
                                    length != inline_size};
  if (answer.in_block && descriptor_count >= 1) answer.block = g_unix_fd_list_get(descriptors, 0, nullptr);
  if (reader_limit > 0 && descriptor_count == (answer.in_block ? 2 : 1)) {
    answer.reader = g_unix_fd_list_get(descriptors, descriptor_count - 1, nullptr);
    answer.reader_limit = reader_limit;
  }
  settle_answer(*call, answer);
  g_variant_unref(inline_body);
  g_object_unref(reply);
}

// A range read's arguments when they are plainly well formed; anything else goes to the shell,
// which answers it as over every channel.
struct RangeRequest {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

std::optional<RangeRequest> range_request(std::string_view command, const char* body, gsize size) {
  if (command != "read_file_range_native") return std::nullopt;
  const nlohmann::json args = nlohmann::json::parse(body, body + size, nullptr, false);
  if (!args.is_object()) return std::nullopt;
  const auto path = args.find("path");
  const auto offset = args.find("offset");
  const auto length = args.find("length");
  if (path == args.end() || offset == args.end() || length == args.end() || !path->is_string() ||
      !offset->is_number_unsigned() || !length->is_number_unsigned()) {
    return std::nullopt;
  }
  return RangeRequest{path->get<std::string>(), offset->get<std::uint64_t>(), length->get<std::uint64_t>()};
}

// The calls of each page waiting for their answer on its socket, by id.
std::map<guint64, std::map<std::uint32_t, std::unique_ptr<PendingCall>>>& socket_calls() {
  static auto* calls = new std::map<guint64, std::map<std::uint32_t, std::unique_ptr<PendingCall>>>();
  return *calls;
}

bool settle_socket_call(guint64 page, std::uint32_t id, web_extension::ShellAnswer& answer) {
  auto& waiting = socket_calls()[page];
  const auto found = waiting.find(id);
  if (found == waiting.end()) {
    if (answer.block >= 0) ::close(answer.block);
    if (answer.reader >= 0) ::close(answer.reader);
    return false;
  }
  const std::unique_ptr<PendingCall> call = std::move(found->second);
  waiting.erase(found);
  settle_answer(*call, answer);
  return true;
}

// Calls waiting on a socket the shell closed are rejected; those of a document that has gone are
// dropped with it.
void socket_closed(guint64 page, bool lost) {
  std::map<std::uint32_t, std::unique_ptr<PendingCall>> waiting = std::move(socket_calls()[page]);
  socket_calls().erase(page);
  if (lost) {
    for (const auto& [id, call] : waiting) reject_call(*call, "the host did not answer");
  }
}

// Sends a call on the page's socket when it has one and no call of it is still waiting as a user
// message; false, with the call left to the caller, otherwise.
bool send_on_socket(guint64 page, const shell::command_socket::CallView& parts, std::unique_ptr<PendingCall>& call) {
  if (messages_in_flight()[page] > 0) return false;
  const std::optional<std::uint32_t> id = web_extension::send_on_page_socket(page, parts);
  if (!id) return false;
  socket_calls()[page].emplace(*id, std::move(call));
  return true;
}

// Sends the call to the shell, on the page's socket when it has one, else as a user message; its
// answer settles it.
void send_to_shell(WebKitWebPage* page, const char* frame_uri, const std::string& name, const char* body, gsize size,
                   std::unique_ptr<PendingCall> call) {
  call->reader_generation = readers().generation();
  if (send_on_socket(call->page_id, {frame_uri, name, {body, size}}, call)) return;
  ++messages_in_flight()[call->page_id];
  GVariant* parameters = g_variant_new("(ss@ay)", frame_uri, name.c_str(),
                                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, body, size, 1));
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::kCallMessage, parameters), nullptr,
                                       deliver_reply, call.release());
}

// Which document of each page a socket asked for belongs to.
std::map<guint64, guint64>& documents() {
  static auto* serials = new std::map<guint64, guint64>();
  return *serials;
}

// The shell's answer to the request for a socket: its one descriptor, the page's end, unless the
// shell refused or the page has loaded another document since it asked.
struct SocketRequest {
  guint64 page_id;
  guint64 document;
};

void receive_socket(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<SocketRequest> request(static_cast<SocketRequest*>(data));
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  if (reply == nullptr) return;
  GUnixFDList* descriptors = webkit_user_message_get_fd_list(reply);
  const int descriptor = descriptors != nullptr && g_unix_fd_list_get_length(descriptors) == 1
                             ? g_unix_fd_list_get(descriptors, 0, nullptr)
                             : -1;
  g_object_unref(reply);
  if (descriptor < 0) return;
  if (documents()[request->page_id] != request->document) {
    ::close(descriptor);
    return;
  }
  web_extension::open_page_socket(request->page_id, descriptor);
}

// Asks the shell for a socket for the document the page's top frame has just started.
void request_socket(WebKitWebPage* page, const char* frame_uri) {
  const guint64 page_id = webkit_web_page_get_id(page);
  auto request = std::make_unique<SocketRequest>(SocketRequest{page_id, documents()[page_id]});
  webkit_web_page_send_message_to_view(page,
                                       webkit_user_message_new(wire::kOpenSocketMessage, g_variant_new("(s)", frame_uri)),
                                       nullptr, receive_socket, request.release());
}

// A range read answered in the web process. The file is measured and read on a worker thread, so a
// slow or stalled disk never holds up the page; the answer buffer is made before and handed to the
// page after, on the main thread. The read has a descriptor of its own: the table may close its
// one meanwhile.
struct LocalRead {
  std::unique_ptr<PendingCall> call;
  web_extension::AnswerBuffer buffer;
  web_extension::RangeReader reader;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::optional<std::size_t> filled;  // nothing when the shell must answer
  std::string frame_uri;
  std::string name;
  std::string body;
  ~LocalRead() { ::close(reader.descriptor); }
};

void read_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* read = static_cast<LocalRead*>(data);
  if (const std::optional<std::uint64_t> count = web_extension::local_read_length(read->reader, read->offset, read->length)) {
    read->filled = web_extension::read_at(read->reader, read->offset, {read->buffer.bytes, static_cast<std::size_t>(*count)});
  }
  g_task_return_boolean(task, TRUE);
}

void finish_local_read(GObject*, GAsyncResult* result, gpointer) {
  auto* read = static_cast<LocalRead*>(g_task_get_task_data(G_TASK(result)));
  std::unique_ptr<PendingCall> call = std::move(read->call);
  if (read->filled) {
    JSCContext* context = jsc_value_get_context(call->settle);
    settle_call(*call, 200, kBytesType.data(), web_extension::page_body(context, read->buffer, *read->filled), *read->filled);
    return;
  }
  web_extension::discard(read->buffer);
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, call->page_id);
  if (page == nullptr) {
    reject_call(*call, "the host did not answer");
    return;
  }
  send_to_shell(page, read->frame_uri.c_str(), read->name, read->body.data(), read->body.size(), std::move(call));
}

// Starts a range read of a file the shell handed over, answered as the shell answers it (200, the
// bytes cut at the file's end). The shell answers instead, with its status and error text, when no
// file was handed over for the path, when the read asks more than a slot holds, would answer more
// than the limit, or fails. Takes the call when it starts the read.
bool read_here(std::unique_ptr<PendingCall>& call, const RangeRequest& request, const char* frame_uri,
               const std::string& name, const char* body, gsize size) {
  const std::optional<web_extension::RangeReader> reader = readers().find(call->page_id, request.path);
  if (!reader || request.length > web_extension::kSlotMaxBytes) return false;
  const int descriptor = ::dup(reader->descriptor);
  if (descriptor < 0) return false;
  auto read = std::make_unique<LocalRead>();
  read->reader = {descriptor, reader->max_bytes};
  read->buffer = web_extension::answer_buffer(jsc_value_get_context(call->settle), request.length);
  read->offset = request.offset;
  read->length = request.length;
  read->frame_uri = frame_uri;
  read->name = name;
  read->body.assign(body, size);
  read->call = std::move(call);
  GTask* task = g_task_new(nullptr, nullptr, finish_local_read, nullptr);
  g_task_set_task_data(task, read.release(), [](gpointer data) { delete static_cast<LocalRead*>(data); });
  g_task_run_in_thread(task, read_in_thread);
  g_object_unref(task);
  return true;
}

// The page's `send`: checks what it can here (the shell checks the sender again), reads a range of
// a file handed over, and sends anything else.
void send_call(JSCValue* command, JSCValue* body, JSCValue* settle, JSCValue* reject, gpointer data) {
  const guint64 page_id = GPOINTER_TO_SIZE(data);
  g_last_calling_page = page_id;
  auto call = std::make_unique<PendingCall>(settle, reject);
  call->page_id = page_id;
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
  WebKitFrame* frame = page != nullptr ? webkit_web_page_get_main_frame(page) : nullptr;
  const char* frame_uri = frame != nullptr ? webkit_frame_get_uri(frame) : nullptr;
  if (!is_app_page(frame_uri)) {
    reject_call(*call, "this page may not call commands");
    return;
  }
  GBytes* command_bytes = jsc_value_to_string_as_bytes(command);
  GBytes* body_bytes = jsc_value_to_string_as_bytes(body);
  gsize command_size = 0;
  const char* command_text = static_cast<const char*>(g_bytes_get_data(command_bytes, &command_size));
  gsize body_size = 0;
  const auto* body_data = static_cast<const char*>(g_bytes_get_data(body_bytes, &body_size));
  if (command_size == 0 || std::memchr(command_text, '\0', command_size) != nullptr ||
      !g_utf8_validate(command_text, static_cast<gssize>(command_size), nullptr)) {
    settle_with_text(*call, 404, "the call names no command");
  } else if (body_size > wire::kMaxArgumentBytes) {
    settle_with_text(*call, 413, "the arguments are too large");
  } else {
    const std::string name(command_text, command_size);
    std::optional<RangeRequest> request = range_request(name, body_data, body_size);
    if (!request || !read_here(call, *request, frame_uri, name, body_data, body_size)) {
      if (request) call->range_path = std::move(request->path);
      send_to_shell(page, frame_uri, name, body_data, body_size, std::move(call));
    }
  }
  g_bytes_unref(command_bytes);
  g_bytes_unref(body_bytes);
}

// A new document in a page's top frame starts without files and without a socket: whatever loads
// next, of our origin or not, reads through the shell first, and only our own page asks for a new
// socket (its first calls go as user messages until it comes).
void define_channel(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const guint64 page_id = webkit_web_page_get_id(page);
  readers().revoke_page(page_id);
  web_extension::close_page_socket(page_id, false);
  ++documents()[page_id];
  if (!is_app_page(webkit_frame_get_uri(frame))) return;
  request_socket(page, webkit_frame_get_uri(frame));
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* send = jsc_value_new_function(context, "send", G_CALLBACK(send_call),
                                          GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE, 4,
                                          JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* define = jsc_context_evaluate(context, kChannelScript, -1);
  JSCValue* done = jsc_value_function_call(define, JSC_TYPE_VALUE, send, G_TYPE_NONE);
  if (done != nullptr) g_object_unref(done);
  g_object_unref(define);
  g_object_unref(send);
  g_object_unref(context);
}

gboolean handle_shell_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), wire::kRevokeReadersMessage) != 0) return FALSE;
  readers().revoke_all();
  return TRUE;
}

void watch_page(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(handle_shell_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  web_extension::on_collection_wanted(collect_dropped_slots);
  web_extension::set_socket_handlers({settle_socket_call, [] { readers().revoke_all(); }, socket_closed});
  g_signal_connect(extension, "page-created", G_CALLBACK(watch_page), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(define_channel), nullptr);
}
