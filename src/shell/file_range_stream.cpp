#include "shell/file_range_stream.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

#include "shell/always_readable_stream.h"
#include "shell/scheme_chunk.h"

namespace shell {

namespace {

struct FileRangeStream {
  GInputStream parent;
  int fd;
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
  for (;;) {
    const ssize_t got = ::pread(self->fd, buffer, wanted, static_cast<off_t>(self->position));
    if (got >= 0) {
      self->position += static_cast<std::uint64_t>(got);
      // A file that shrank while being served ends early.
      if (got == 0) self->end = self->position;
      return got;
    }
    if (errno != EINTR) {
      const int code = errno;
      g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "read failed: %s", g_strerror(code));
      return -1;
    }
  }
}

gssize range_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  return range_read(G_INPUT_STREAM(stream), buffer, count, nullptr, error);
}

void file_range_stream_pollable_init(GPollableInputStreamInterface* iface) {
  init_always_readable(iface, range_read_nonblocking);
}

gboolean range_close(GInputStream* stream, GCancellable*, GError**) {
  FileRangeStream* self = as_range(stream);
  if (self->fd >= 0) {
    ::close(self->fd);
    self->fd = -1;
  }
  return TRUE;
}

void range_finalize(GObject* object) {
  FileRangeStream* self = as_range(object);
  if (self->fd >= 0) ::close(self->fd);
  G_OBJECT_CLASS(file_range_stream_parent_class)->finalize(object);
}

void file_range_stream_class_init(FileRangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_close;
}

void file_range_stream_init(FileRangeStream* self) {
  self->fd = -1;
  self->position = 0;
  self->end = 0;
}

}  // namespace

GInputStream* file_range_stream_new(int fd, std::uint64_t first, std::uint64_t length) {
  auto* stream = as_range(g_object_new(file_range_stream_get_type(), nullptr));
  stream->fd = fd;
  stream->position = first;
  stream->end = first + length;
  return G_INPUT_STREAM(stream);
}

}  // namespace shell
