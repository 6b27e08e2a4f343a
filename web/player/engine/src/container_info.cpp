// Container-level queries: duration, start time, format name, metadata, chapters and encryption.
#include "engine_context.h"
#include "text_copy.h"
#include "vexi_api.h"

namespace {

// The lookup behind the chapter queries. A null context, a closed input and an index outside 0 to
// nb_chapters - 1 all come back as null, so callers test one pointer.
const AVChapter* chapter_at(const VexiContext* ctx, int chapter) {
  if (!ctx || !ctx->format || chapter < 0 || static_cast<unsigned>(chapter) >= ctx->format->nb_chapters) return nullptr;
  return ctx->format->chapters[chapter];
}

// Seconds from a chapter's own time base, which can differ between chapters: 5000 at 1/1000 gives
// 5.0. The time base is checked first because a zero denominator would make the division
// meaningless; -1 stands for no time.
double chapter_time(const AVChapter* ch, int64_t value) {
  if (!ch || value == AV_NOPTS_VALUE || ch->time_base.den <= 0 || ch->time_base.num <= 0) return -1;
  return static_cast<double>(value) * av_q2d(ch->time_base);
}

// With flags 0, av_dict_get matches the whole key but ignores case, so "title" also finds "TITLE".
int copy_tag(const AVDictionary* metadata, const char* key, char* buffer, int size) {
  if (!key || !buffer || size <= 0) return 0;
  const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
  return copy_text(e ? e->value : nullptr, buffer, size);
}

}  // namespace

// FFmpeg counts container times in AV_TIME_BASE units, microseconds: 90500000 becomes 90.5. An
// unknown duration and one of zero or less both return 0.
VEXI_API double vexi_get_duration(VexiContext* ctx) {
  if (!ctx || !ctx->format || ctx->format->duration == AV_NOPTS_VALUE || ctx->format->duration <= 0) return 0;
  return static_cast<double>(ctx->format->duration) / AV_TIME_BASE;
}

// Unlike the duration, a negative start passes through; 0 means either a start at zero or an
// unknown one.
VEXI_API double vexi_get_start_time(VexiContext* ctx) {
  if (!ctx || !ctx->format || ctx->format->start_time == AV_NOPTS_VALUE) return 0;
  return static_cast<double>(ctx->format->start_time) / AV_TIME_BASE;
}

VEXI_API int vexi_get_format_name(VexiContext* ctx, char* buffer, int size) {
  if (!ctx || !ctx->format || !ctx->format->iformat) return copy_text(nullptr, buffer, size);
  return copy_text(ctx->format->iformat->name, buffer, size);
}

VEXI_API int vexi_get_metadata_tag(VexiContext* ctx, const char* key, char* buffer, int size) {
  if (!ctx || !ctx->format) return copy_text(nullptr, buffer, size);
  return copy_tag(ctx->format->metadata, key, buffer, size);
}

VEXI_API int vexi_get_metadata_title(VexiContext* ctx, char* buffer, int size) {
  return vexi_get_metadata_tag(ctx, "title", buffer, size);
}

VEXI_API int vexi_get_chapter_count(VexiContext* ctx) {
  return ctx && ctx->format ? static_cast<int>(ctx->format->nb_chapters) : 0;
}

VEXI_API double vexi_get_chapter_start(VexiContext* ctx, int chapter) {
  const AVChapter* ch = chapter_at(ctx, chapter);
  return ch ? chapter_time(ch, ch->start) : -1;
}

VEXI_API double vexi_get_chapter_end(VexiContext* ctx, int chapter) {
  const AVChapter* ch = chapter_at(ctx, chapter);
  return ch ? chapter_time(ch, ch->end) : -1;
}

VEXI_API int vexi_get_chapter_title(VexiContext* ctx, int chapter, char* buffer, int size) {
  const AVChapter* ch = chapter_at(ctx, chapter);
  if (!ch) return copy_text(nullptr, buffer, size);
  return copy_tag(ch->metadata, "title", buffer, size);
}

// The flag set by a packet answers first. The streams' initialization side data can also reveal
// encryption before such a packet has been read.
VEXI_API int vexi_is_encrypted(VexiContext* ctx) {
  if (!ctx || !ctx->format) return 0;
  if (ctx->encrypted) return 1;
  for (unsigned i = 0; i < ctx->format->nb_streams; ++i) {
    if (av_stream_get_side_data(ctx->format->streams[i], AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr)) return 1;
  }
  return 0;
}
