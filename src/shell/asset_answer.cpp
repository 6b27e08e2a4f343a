/*
 * Answers an asset request in two halves joined by a GTask. The worker half decodes the URL,
 * checks the scope, opens the file and works out the range, noting the outcome in an AssetWork.
 * The main-loop half turns that record into a reply with a file stream or a text stream and passes
 * it to the caller's callback. The halves run one after the other, so the record needs no lock.
 */
#include "shell/asset_answer.h"

#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "assets/asset_url.h"
#include "assets/byte_range.h"
#include "assets/mime_type.h"
#include "platform/path_metadata.h"
#include "platform/system_error.h"
#include "shell/bytes_stream.h"

namespace shell {

namespace {

// What the worker found out; the reply (and its stream) is made on the main loop.
struct AssetWork {
  // These three are set before the task starts; the worker fills in the fields below them.
  AssetRequest request;
  std::shared_ptr<const AssetFiles> files;
  std::function<void(AssetReply)> done;

  int status = 200;
  std::string text;  // the body of a reply without file bytes
  std::string content_type;
  HeaderList headers;
  // Set only on success: a null file tells the reply to send `text` instead.
  std::shared_ptr<const platform::File> file;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

// Leaves `file` null and keeps the headers added so far, which is how a 416 still carries its
// Content-Range.
void fail(AssetWork& work, int status, std::string text) {
  work.status = status;
  work.text = std::move(text);
}

void serve_on_worker(AssetWork& work) {
  auto decoded = assets::decode_asset_url(work.request.uri);
  if (auto* failure = std::get_if<assets::AssetUrlError>(&decoded)) return fail(work, 400, failure->message);
  // Refers into `decoded`, which must stay alive as long as the path is used.
  const std::filesystem::path& path = std::get<std::filesystem::path>(decoded);
  // The scope resolves the path's links: disk work too.
  if (!work.files->path_allowed || !work.files->path_allowed(path)) {
    return fail(work, 403, fmt::format("asset protocol not configured to allow the path: {}", path.string()));
  }
  auto opened = work.files->open(path.string());
  if (!opened) {
    // Only a missing file gives 404; every other open failure gives 403.
    return fail(work, platform::is_not_found_error(opened.error()) ? 404 : 403,
                fmt::format("cannot read {}: {}", path.string(), platform::system_error_text(opened.error())));
  }
  const std::uint64_t size = opened->size;
  work.headers.emplace_back("Accept-Ranges", "bytes");
  // The range is judged against the size reported by the open, the same size the Content-Range
  // headers state.
  const assets::RangeRequest range = assets::parse_byte_range(work.request.range_header, size);
  switch (range.kind) {
    case assets::RangeKind::unsatisfiable:
      work.headers.emplace_back("Content-Range", assets::unsatisfiable_content_range_header(size));
      return fail(work, 416, "Range Not Satisfiable");
    case assets::RangeKind::partial:
      work.headers.emplace_back("Content-Range", assets::content_range_header(range.range, size));
      work.status = 206;
      work.first = range.range.first;
      work.length = range.range.length();
      break;
    case assets::RangeKind::whole:
      work.first = 0;
      work.length = size;
      break;
  }
  work.content_type = std::string(assets::mime_type_for_path(path.string()));
  // Comes last, after every step that can fail, because a set file marks the reply as a success.
  work.file = std::make_shared<const platform::File>(std::move(opened->file));
}

void run_on_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  serve_on_worker(*static_cast<AssetWork*>(data));
  // Completes the task; GLib then calls reply_on_main_loop in the main context that was the thread
  // default when the task was created.
  g_task_return_boolean(task, TRUE);
}

GInputStream* text_stream(const std::string& text) {
  // g_bytes_new copies the text, so the body outlives the AssetWork. The stream holds its own
  // reference, and the local one is released.
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = bytes_stream_new(bytes);
  g_bytes_unref(bytes);
  return stream;
}

void reply_on_main_loop(GObject*, GAsyncResult* result, gpointer) {
  AssetWork& work = *static_cast<AssetWork*>(g_task_get_task_data(G_TASK(result)));
  AssetReply reply;
  reply.status = work.status;
  reply.headers = std::move(work.headers);
  if (work.file) {
    reply.content_type = std::move(work.content_type);
    // `length` is the count of bytes served, not the file's size: for a partial reply it covers
    // just the range.
    reply.body = file_range_stream_new(std::move(work.file), work.first, work.length, work.files->reader);
    reply.length = static_cast<std::int64_t>(work.length);
  } else {
    reply.content_type = "text/plain; charset=utf-8";
    reply.body = text_stream(work.text);
    reply.length = static_cast<std::int64_t>(work.text.size());
  }
  // Ownership of the body stream passes to the callback with the reply.
  work.done(std::move(reply));
}

}  // namespace

void answer_asset_request(AssetRequest request, std::shared_ptr<const AssetFiles> files,
                          std::function<void(AssetReply)> done) {
  auto* work = new AssetWork();
  work->request = std::move(request);
  work->files = std::move(files);
  work->done = std::move(done);
  GTask* task = g_task_new(nullptr, nullptr, reply_on_main_loop, nullptr);
  // The task owns the work from here on and deletes it when the task itself is freed, after the
  // reply has been made.
  g_task_set_task_data(task, work, [](gpointer data) { delete static_cast<AssetWork*>(data); });
  g_task_run_in_thread(task, run_on_worker);
  // The running task holds its own reference, so the caller's can go at once.
  g_object_unref(task);
}

}  // namespace shell
