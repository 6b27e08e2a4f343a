// Web-process side of the page channel. In the top frame of a page of our own origin it defines
// the frozen `window.__TAVELO_CHANNEL__ = { invoke(command, argsJson) }`; a call goes to the shell
// as a user message and its promise settles with `{ status, type, body }` when the reply comes:
// `body` is an ArrayBuffer for raw bytes (read from the shell's shared-memory block, whose
// descriptor is closed at once, into a buffer of ours that the page copies from) and a string
// otherwise. Other pages and frames get nothing.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include "platform/shared_memory.h"
#include "shell/ipc_sender.h"
#include "shell/page_channel_wire.h"

namespace {

namespace wire = shell::page_channel;

constexpr std::string_view kBytesType = "application/octet-stream";
constexpr const char* kTextType = "text/plain; charset=utf-8";

WebKitWebExtension* g_extension = nullptr;

// Defines the page global around the native `send(command, body, settle, reject)`.
// A buffer the native side filled is pinned (it can never be transferred to a worker) and may be
// filled again by the next answer: the page gets a copy of its own, made before `settle` returns
// with functions taken before any page script ran, so the page never sees the native buffer.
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
      (status, type, payload, length) =>
        resolve({ status, type, body: typeof payload === 'string' ? payload : copyOf(payload, length) }),
      (message) => reject(new TypeError(message))));
  Object.defineProperty(window, '__TAVELO_CHANNEL__', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false });
}))JS";

bool is_app_page(const char* uri) { return uri != nullptr && shell::uri_origin(uri) == shell::kAppOrigin; }

// The page's settle and reject functions of one call, held until its reply comes.
struct PendingCall {
  PendingCall(JSCValue* settle_function, JSCValue* reject_function)
      : settle(JSC_VALUE(g_object_ref(settle_function))), reject(JSC_VALUE(g_object_ref(reject_function))) {}
  JSCValue* settle;
  JSCValue* reject;
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() {
    g_object_unref(settle);
    g_object_unref(reject);
  }
};

void reject_call(const PendingCall& call, const char* message) {
  JSCValue* result = jsc_value_function_call(call.reject, G_TYPE_STRING, message, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
}

// `length` is the answer's length in bytes, of which a raw `body` buffer may hold more.
void settle_call(const PendingCall& call, guint status, const char* type, JSCValue* body, gsize length) {
  JSCValue* result = jsc_value_function_call(call.settle, G_TYPE_UINT, status, G_TYPE_STRING, type, JSC_TYPE_VALUE,
                                             body, G_TYPE_DOUBLE, static_cast<double>(length), G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
}

void settle_with_text(const PendingCall& call, guint status, const char* text) {
  JSCValue* body = jsc_value_new_string(jsc_value_get_context(call.settle), text);
  settle_call(call, status, kTextType, body, std::strlen(text));
  g_object_unref(body);
}

// A fresh ArrayBuffer of the engine's own of `size` bytes and where they lie. Wrapping foreign
// memory instead (jsc_value_new_array_buffer) makes JavaScriptCore switch its primitive Gigacage
// off, which crashes the web process once the engine's configuration is frozen.
JSCValue* new_buffer(JSCContext* context, gsize size, std::byte** bytes) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  *bytes = static_cast<std::byte*>(jsc_value_typed_array_get_data(array, &length));
  JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
  g_object_unref(array);
  return buffer;
}

// Raw answers up to this size are read into one buffer that the web process keeps between
// answers, so its pages are cleared and faulted in once instead of for every answer (the page
// copies each answer out before the next can come). It is dropped after a spell without reads.
constexpr gsize kStagingMaxBytes = 16 << 20;
constexpr gsize kStagingStepBytes = 1 << 20;
constexpr guint kStagingIdleSeconds = 2;

struct StagingBuffer {
  JSCValue* buffer = nullptr;  // holds its context
  std::byte* bytes = nullptr;
  gsize capacity = 0;
  bool used = false;  // since the last idle check
};
StagingBuffer g_staging;

void drop_staging() {
  if (g_staging.buffer != nullptr) g_object_unref(g_staging.buffer);
  g_staging = {};
}

gboolean check_staging_idle(gpointer) {
  if (g_staging.used) {
    g_staging.used = false;
    return G_SOURCE_CONTINUE;
  }
  drop_staging();
  return G_SOURCE_REMOVE;
}

// A buffer of `context` holding at least `size` bytes for the page to copy an answer from: the
// kept one when it fits, else a fresh one (kept in its place when at most kStagingMaxBytes). The
// caller owns the reference it gets.
JSCValue* answer_buffer(JSCContext* context, gsize size, std::byte** bytes) {
  if (size > kStagingMaxBytes) return new_buffer(context, size, bytes);
  if (g_staging.buffer == nullptr || g_staging.capacity < size || jsc_value_get_context(g_staging.buffer) != context) {
    const bool idle_check_running = g_staging.buffer != nullptr;
    drop_staging();
    const gsize capacity = std::min(kStagingMaxBytes, (size + kStagingStepBytes - 1) / kStagingStepBytes * kStagingStepBytes);
    g_staging.buffer = new_buffer(context, capacity, &g_staging.bytes);
    g_staging.capacity = capacity;
    if (!idle_check_running) g_timeout_add_seconds(kStagingIdleSeconds, check_staging_idle, nullptr);
  }
  g_staging.used = true;
  *bytes = g_staging.bytes;
  return JSC_VALUE(g_object_ref(g_staging.buffer));
}

JSCValue* buffer_of(JSCContext* context, const void* bytes, gsize size) {
  std::byte* target = nullptr;
  JSCValue* buffer = answer_buffer(context, size, &target);
  if (size != 0) std::memcpy(target, bytes, size);
  return buffer;
}

JSCValue* text_of(JSCContext* context, const void* bytes, gsize size) {
  GBytes* text = g_bytes_new(bytes, size);
  JSCValue* value = jsc_value_new_string_from_bytes(context, text);
  g_bytes_unref(text);
  return value;
}

// The body of a reply whose bytes are in the shell's shared-memory block: read once from the
// block straight into the page's buffer (or text), the block's descriptor closed at once. Null,
// with the call rejected, when the block cannot be read or holds less than the answer says.
JSCValue* block_body(JSCContext* context, GUnixFDList* descriptors, guint64 length, bool raw, const PendingCall& call) {
  const int fd = g_unix_fd_list_get(descriptors, 0, nullptr);  // our own duplicate
  if (fd < 0) {
    reject_call(call, "the host's answer could not be read: it came without its block");
    return nullptr;
  }
  JSCValue* body = nullptr;
  tl::expected<void, platform::SystemError> read = tl::unexpected(platform::invalid_argument_error());
  const auto held = platform::shared_block_size(fd);
  if (!held || *held < length) {
    // Nothing is allocated for more than the block holds.
    if (!held) read = tl::unexpected(held.error());
  } else if (raw) {
    std::byte* target = nullptr;
    body = answer_buffer(context, length, &target);
    read = platform::read_shared_block(fd, {target, length});
  } else {
    std::string text(length, '\0');
    read = platform::read_shared_block(fd, std::as_writable_bytes(std::span(text)));
    if (read) body = text_of(context, text.data(), text.size());
  }
  ::close(fd);
  if (read) return body;
  if (body != nullptr) g_object_unref(body);
  const std::string message = "the host's answer could not be read: " + platform::system_error_text(read.error());
  reject_call(call, message.c_str());
  return nullptr;
}

void deliver_reply(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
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
  g_variant_get(parameters, "(u&st@ay)", &status, &type, &length, &inline_body);
  gsize inline_size = 0;
  const void* inline_data = g_variant_get_fixed_array(inline_body, &inline_size, 1);

  JSCContext* context = jsc_value_get_context(call->settle);
  GUnixFDList* descriptors = webkit_user_message_get_fd_list(reply);
  JSCValue* body = nullptr;
  if (descriptors != nullptr && g_unix_fd_list_get_length(descriptors) == 1) {
    body = block_body(context, descriptors, length, kBytesType == type, *call);
  } else if (length != inline_size) {
    reject_call(*call, "the host's answer has another length than it says");
  } else {
    body = kBytesType == type ? buffer_of(context, inline_data, inline_size) : text_of(context, inline_data, inline_size);
  }
  if (body != nullptr) {
    settle_call(*call, status, type, body, length);
    g_object_unref(body);
  }
  g_variant_unref(inline_body);
  g_object_unref(reply);
}

// The page's `send`: checks what it can here (the shell checks the sender again) and sends.
void send_call(JSCValue* command, JSCValue* body, JSCValue* settle, JSCValue* reject, gpointer data) {
  const guint64 page_id = GPOINTER_TO_SIZE(data);
  auto call = std::make_unique<PendingCall>(settle, reject);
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
  const void* body_data = g_bytes_get_data(body_bytes, &body_size);
  if (command_size == 0 || std::memchr(command_text, '\0', command_size) != nullptr ||
      !g_utf8_validate(command_text, static_cast<gssize>(command_size), nullptr)) {
    settle_with_text(*call, 404, "the call names no command");
  } else if (body_size > wire::kMaxArgumentBytes) {
    settle_with_text(*call, 413, "the arguments are too large");
  } else {
    const std::string name(command_text, command_size);
    GVariant* parameters = g_variant_new("(ss@ay)", frame_uri, name.c_str(),
                                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, body_data, body_size, 1));
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(wire::kCallMessage, parameters), nullptr,
                                         deliver_reply, call.release());
  }
  g_bytes_unref(command_bytes);
  g_bytes_unref(body_bytes);
}

void define_channel(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !is_app_page(webkit_frame_get_uri(frame))) return;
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

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(define_channel), nullptr);
}
