#include "shell/file_range_stream.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "shell/scheme_chunk.h"

namespace shell {

namespace {

struct Block {
  std::vector<std::byte> bytes;
  std::size_t served = 0;
  std::size_t left() const { return bytes.size() - served; }
};

// One block read, handed to a worker thread and back.
struct BlockRead {
  std::shared_ptr<const platform::File> file;
  RangeReader reader;
  std::uint64_t offset = 0;
  std::size_t length = 0;
  Block block;
  platform::SystemError error;
  bool failed = false;
};

// Everything below is touched on the main loop only; block reads work on their own BlockRead.
struct RangeState {
  std::shared_ptr<const platform::File> file;
  RangeReader reader;
  std::uint64_t next_offset = 0;  // where the next block read starts
  std::uint64_t end = 0;
  Block current;
  std::optional<Block> ahead;
  bool reading = false;  // a block read is under way
  bool reached_end = false;  // the file ended (or shrank) before `end`
  std::optional<platform::SystemError> error;
  bool closed = false;
  // A read waiting for the block under way.
  GTask* waiting = nullptr;
  void* waiting_buffer = nullptr;
  std::size_t waiting_count = 0;
};

struct FileRangeStream {
  GInputStream parent;
  RangeState* state;
};

struct FileRangeStreamClass {
  GInputStreamClass parent_class;
};

GType file_range_stream_get_type();

G_DEFINE_TYPE(FileRangeStream, file_range_stream, G_TYPE_INPUT_STREAM)

FileRangeStream* as_range(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, file_range_stream_get_type(), FileRangeStream);
}

GError* read_error(platform::SystemError error) {
  return g_error_new(G_IO_ERROR, g_io_error_from_errno(error.code), "read failed: %s",
                     platform::system_error_text(error).c_str());
}

GError* closed_error() { return g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the stream is closed"); }

// What can be answered now without waiting: bytes, the end (0) or an error; nullopt when the
// block under way must be waited for.
std::optional<gssize> answer_now(RangeState& state, void* buffer, std::size_t count, GError** error) {
  if (state.closed) {
    *error = closed_error();
    return -1;
  }
  if (state.current.left() == 0 && state.ahead) {
    state.current = std::move(*state.ahead);
    state.ahead.reset();
  }
  if (state.current.left() > 0) {
    const std::size_t n = std::min({count, kSchemeChunkBytes, state.current.left()});
    std::memcpy(buffer, state.current.bytes.data() + state.current.served, n);
    state.current.served += n;
    return static_cast<gssize>(n);
  }
  if (state.error) {
    *error = read_error(*state.error);
    return -1;
  }
  if (state.reading || (!state.reached_end && state.next_offset < state.end)) return std::nullopt;
  return 0;
}

void start_block_read(FileRangeStream* self);

void finish_waiting_read(FileRangeStream* self) {
  RangeState& state = *self->state;
  if (state.waiting == nullptr) return;
  GError* error = nullptr;
  const std::optional<gssize> answer = answer_now(state, state.waiting_buffer, state.waiting_count, &error);
  if (!answer) return;
  GTask* task = std::exchange(state.waiting, nullptr);
  if (*answer < 0) g_task_return_error(task, error);
  else g_task_return_int(task, *answer);
  g_object_unref(task);
}

void block_read_done(GObject* source, GAsyncResult* result, gpointer) {
  FileRangeStream* self = as_range(source);
  RangeState& state = *self->state;
  auto* read = static_cast<BlockRead*>(g_task_get_task_data(G_TASK(result)));
  state.reading = false;
  if (read->failed) {
    state.error = read->error;
  } else {
    const std::size_t got = read->block.bytes.size();
    state.next_offset += got;
    // A file that shrank while being served ends early.
    if (got < read->length) state.reached_end = true;
    if (got > 0 && !state.closed) {
      if (state.current.left() == 0) state.current = std::move(read->block);
      else state.ahead = std::move(read->block);
    }
  }
  finish_waiting_read(self);
  start_block_read(self);
}

void read_block_on_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* read = static_cast<BlockRead*>(data);
  read->block.bytes.resize(read->length);
  std::size_t filled = 0;
  while (filled < read->length) {
    auto got = read->reader(*read->file, read->offset + filled, std::span(read->block.bytes).subspan(filled));
    if (!got) {
      read->failed = true;
      read->error = got.error();
      break;
    }
    if (*got == 0) break;
    filled += *got;
  }
  read->block.bytes.resize(filled);
  g_task_return_boolean(task, TRUE);
}

// Reads the next block unless one is under way, one is already waiting to be served, or
// nothing is left.
void start_block_read(FileRangeStream* self) {
  RangeState& state = *self->state;
  if (state.closed || state.reading || state.ahead || state.error || state.reached_end || state.next_offset >= state.end) {
    return;
  }
  auto* read = new BlockRead{state.file, state.reader, state.next_offset,
                             static_cast<std::size_t>(std::min<std::uint64_t>(kFileRangeBlockBytes, state.end - state.next_offset)),
                             {}, {}, false};
  state.reading = true;
  // The task holds the stream until the block is back on the main loop.
  GTask* task = g_task_new(self, nullptr, block_read_done, nullptr);
  g_task_set_task_data(task, read, [](gpointer data) { delete static_cast<BlockRead*>(data); });
  g_task_run_in_thread(task, read_block_on_worker);
  g_object_unref(task);
}

void range_read_async(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                      GAsyncReadyCallback callback, gpointer user_data) {
  FileRangeStream* self = as_range(stream);
  RangeState& state = *self->state;
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  GError* error = nullptr;
  if (const std::optional<gssize> answer = answer_now(state, buffer, count, &error)) {
    if (*answer < 0) g_task_return_error(task, error);
    else g_task_return_int(task, *answer);
    g_object_unref(task);
  } else {
    state.waiting = task;
    state.waiting_buffer = buffer;
    state.waiting_count = count;
  }
  start_block_read(self);
}

gssize range_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

// A blocking read, for callers off the main loop: served from memory when a block is there,
// else read from the file at once.
gssize range_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  RangeState& state = *as_range(stream)->state;
  if (std::optional<gssize> answer = answer_now(state, buffer, count, error)) return *answer;
  if (state.reading) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PENDING, "a block of the stream is still being read");
    return -1;
  }
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>({count, kSchemeChunkBytes, state.end - state.next_offset}));
  auto got = state.reader(*state.file, state.next_offset, std::span(static_cast<std::byte*>(buffer), wanted));
  if (!got) {
    *error = read_error(got.error());
    return -1;
  }
  state.next_offset += *got;
  if (*got == 0) state.reached_end = true;
  return static_cast<gssize>(*got);
}

gboolean range_close(GInputStream* stream, GCancellable*, GError**) {
  RangeState& state = *as_range(stream)->state;
  state.closed = true;
  state.current = {};
  state.ahead.reset();
  return TRUE;
}

// Closing only drops memory: done in place rather than on a worker thread (GIO's default).
void range_close_async(GInputStream* stream, int, GCancellable* cancellable, GAsyncReadyCallback callback,
                       gpointer user_data) {
  range_close(stream, cancellable, nullptr);
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_return_boolean(task, TRUE);
  g_object_unref(task);
}

gboolean range_close_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

void range_finalize(GObject* object) {
  delete as_range(object)->state;
  G_OBJECT_CLASS(file_range_stream_parent_class)->finalize(object);
}

void file_range_stream_class_init(FileRangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_finalize;
  GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
  stream->read_fn = range_read;
  stream->read_async = range_read_async;
  stream->read_finish = range_read_finish;
  stream->close_fn = range_close;
  stream->close_async = range_close_async;
  stream->close_finish = range_close_finish;
}

void file_range_stream_init(FileRangeStream* self) { self->state = new RangeState(); }

}  // namespace

RangeReader file_read_at() {
  return [](const platform::File& file, std::uint64_t offset, std::span<std::byte> buffer) {
    return file.read_at(offset, buffer);
  };
}

GInputStream* file_range_stream_new(std::shared_ptr<const platform::File> file, std::uint64_t first, std::uint64_t length,
                                    RangeReader reader) {
  auto* stream = as_range(g_object_new(file_range_stream_get_type(), nullptr));
  RangeState& state = *stream->state;
  state.file = std::move(file);
  state.reader = std::move(reader);
  state.next_offset = first;
  state.end = first + length;
  // The first block is read at once, so the answer's first bytes are ready when WebKit asks.
  start_block_read(stream);
  return G_INPUT_STREAM(stream);
}

}  // namespace shell
