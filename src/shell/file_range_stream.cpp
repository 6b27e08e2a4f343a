#include "shell/file_range_stream.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "platform/system_error.h"
#include "shell/always_readable_stream.h"
#include "shell/scheme_chunk.h"

namespace shell {

namespace {

struct FileRangeStream {
  GInputStream parent;
  platform::File* file;  // nullptr once closed
  std::uint64_t position;
  std::uint64_t end;
};

struct FileRangeStreamClass {
  GInputStreamClass parent_class;
};

GType file_range_stream_get_type();
void file_range_stream_pollable_init(GPollableInputStreamInterface* iface);

// Pollable, so WebKit's asynchronous reads run in place on the main loop instead of hopping to a
// worker thread for every piece: a pread of a few KiB from the page cache takes microseconds.
G_DEFINE_TYPE_WITH_CODE(FileRangeStream, file_range_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, file_range_stream_pollable_init))

FileRangeStream* as_range(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, file_range_stream_get_type(), FileRangeStream);
}

gssize range_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  FileRangeStream* self = as_range(stream);
  if (self->position >= self->end) return 0;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>({count, kSchemeChunkBytes, self->end - self->position}));
  if (self->file == nullptr) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CLOSED, "the stream is closed");
    return -1;
  }
  auto got = self->file->read_at(self->position, std::span(static_cast<std::byte*>(buffer), wanted));
  if (!got) {
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(got.error().code), "read failed: %s",
                platform::system_error_text(got.error()).c_str());
    return -1;
  }
  self->position += *got;
  // A file that shrank while being served ends early.
  if (*got == 0) self->end = self->position;
  return static_cast<gssize>(*got);
}

gssize range_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  return range_read(G_INPUT_STREAM(stream), buffer, count, nullptr, error);
}

void file_range_stream_pollable_init(GPollableInputStreamInterface* iface) {
  init_always_readable(iface, range_read_nonblocking);
}

gboolean range_close(GInputStream* stream, GCancellable*, GError**) {
  FileRangeStream* self = as_range(stream);
  delete self->file;
  self->file = nullptr;
  return TRUE;
}

void range_finalize(GObject* object) {
  delete as_range(object)->file;
  G_OBJECT_CLASS(file_range_stream_parent_class)->finalize(object);
}

void file_range_stream_class_init(FileRangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_close;
}

void file_range_stream_init(FileRangeStream* self) {
  self->file = nullptr;
  self->position = 0;
  self->end = 0;
}

}  // namespace

GInputStream* file_range_stream_new(platform::File file, std::uint64_t first, std::uint64_t length) {
  auto* stream = as_range(g_object_new(file_range_stream_get_type(), nullptr));
  stream->file = new platform::File(std::move(file));
  stream->position = first;
  stream->end = first + length;
  return G_INPUT_STREAM(stream);
}

}  // namespace shell
