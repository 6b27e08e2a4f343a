/*
 * Defines a GObject input stream that reads from a GBytes it holds a reference to. Plain and
 * non-blocking reads share one function, which copies the next piece and advances the position;
 * the pollable interface reports the stream as ready at any time.
 */
#include "shell/bytes_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "shell/always_readable_stream.h"
#include "shell/scheme_chunk.h"

namespace shell {

namespace {

struct BytesStream {
  GInputStream parent;
  GBytes* bytes;
  // Never exceeds the size of `bytes`, so the subtraction in bytes_read cannot wrap.
  gsize position;
};

struct BytesStreamClass {
  GInputStreamClass parent_class;
};

// Declared ahead because the type macro's expansion uses them before their definitions.
GType bytes_stream_get_type();
void bytes_stream_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(BytesStream, bytes_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, bytes_stream_pollable_init))

BytesStream* as_bytes(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, bytes_stream_get_type(), BytesStream);
}

gssize bytes_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
  BytesStream* self = as_bytes(stream);
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(self->bytes, &size));
  // With 10 bytes, position 8 and count 4, the piece is 2 bytes (the chunk limit allowing). The
  // next read gives 0, which GIO takes as the end of the stream.
  const gsize piece = std::min({count, kSchemeChunkBytes, size - self->position});
  // Empty GBytes may have a null data pointer, which memcpy must not be given.
  if (piece != 0) std::memcpy(buffer, data + self->position, piece);
  self->position += piece;
  return static_cast<gssize>(piece);
}

gssize bytes_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  return bytes_read(G_INPUT_STREAM(stream), buffer, count, nullptr, error);
}

void bytes_stream_pollable_init(GPollableInputStreamInterface* iface) {
  init_always_readable(iface, bytes_read_nonblocking);
}

void bytes_finalize(GObject* object) {
  g_bytes_unref(as_bytes(object)->bytes);
  // The parent's finalize must run last, since it releases the object's own parts.
  G_OBJECT_CLASS(bytes_stream_parent_class)->finalize(object);
}

void bytes_stream_class_init(BytesStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = bytes_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = bytes_read;
}

void bytes_stream_init(BytesStream* self) {
  // Null until bytes_stream_new sets it; g_bytes_unref accepts null.
  self->bytes = nullptr;
  self->position = 0;
}

}  // namespace

GInputStream* bytes_stream_new(GBytes* bytes) {
  auto* stream = as_bytes(g_object_new(bytes_stream_get_type(), nullptr));
  stream->bytes = g_bytes_ref(bytes);
  return G_INPUT_STREAM(stream);
}

}  // namespace shell
