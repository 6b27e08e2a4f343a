// vexi_seek_to: seeks all streams to a time, repairing the index of Matroska and MPEG-TS files
// first when it has nothing near the target (for Matroska only once FFmpeg has read its own
// cues), then trying ever plainer seeks.
#include <cmath>
#include <cstring>

#include "engine_context.h"
#include "error_codes.h"
#include "index_repair.h"
#include "vexi_api.h"

namespace {

constexpr double kMatroskaIndexGap = 30.0;
constexpr double kTransportIndexGap = 2.0;
constexpr double kByteSeekWindow = 5.0;

double time_base_or_one(const AVStream& st) {
  const double tb = av_q2d(st.time_base);
  return tb > 0 ? tb : 1.0;
}

bool index_gap_exceeds(AVStream& st, double target, double gap) {
  const AVIndexEntry* entry = index_entry_before(st, target);
  return !entry || target - static_cast<double>(entry->timestamp) * time_base_or_one(st) > gap;
}

// A video stream that is not an attached picture (cover art has one packet: seeking by it would
// read the whole file for a key frame that never comes).
bool is_moving_video(const AVStream& st) {
  return st.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st.disposition & AV_DISPOSITION_ATTACHED_PIC);
}

int reference_stream(const AVFormatContext& fmt, int stream) {
  if (stream >= 0 && static_cast<unsigned>(stream) < fmt.nb_streams && is_moving_video(*fmt.streams[stream])) {
    return stream;
  }
  const int best = av_find_best_stream(const_cast<AVFormatContext*>(&fmt), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (best >= 0 && is_moving_video(*fmt.streams[best])) return best;
  for (unsigned i = 0; i < fmt.nb_streams; ++i) {
    if (is_moving_video(*fmt.streams[i])) return static_cast<int>(i);
  }
  return -1;
}

// Which video stream of the file `ref` is (0 = the first).
int video_ordinal(const AVFormatContext& fmt, int ref) {
  int ordinal = 0;
  for (int i = 0; i < ref; ++i) ordinal += is_moving_video(*fmt.streams[i]) ? 1 : 0;
  return ordinal;
}

// FFmpeg reads a Matroska file's cues at its first seek only. A seek to the first index entry
// loads them without reading towards the target.
void load_matroska_cues(AVFormatContext* fmt, int ref) {
  const AVIndexEntry* first = avformat_index_get_entry(fmt->streams[ref], 0);
  av_seek_frame(fmt, ref, first ? first->timestamp : 0, AVSEEK_FLAG_BACKWARD);
}

int64_t seconds_to_us(double seconds) { return static_cast<int64_t>(std::llround(seconds * AV_TIME_BASE)); }

}  // namespace

VEXI_API int vexi_seek_to(VexiContext* ctx, double seconds, int stream, int flags) {
  if (!ctx || !ctx->format || !std::isfinite(seconds)) return -1;
  const int ret = seek_media(*ctx, seconds, stream, flags);
  // A failed read during the seek leaves the position unknown: the next read seeks again.
  ctx->resume = ReadResume{};
  ctx->resume.pending = ret < 0 && ctx->read_failed;
  ctx->resume.seek_seconds = seconds;
  ctx->resume.seek_stream = stream;
  ctx->resume.seek_flags = flags;
  return ret;
}

const AVIndexEntry* index_entry_before(AVStream& st, double target) {
  const double tb = time_base_or_one(st);
  const int index = av_index_search_timestamp(&st, static_cast<int64_t>(std::floor(target / tb)), AVSEEK_FLAG_BACKWARD);
  return index >= 0 ? avformat_index_get_entry(&st, index) : nullptr;
}

int seek_media(VexiContext& context, double seconds, int stream, int flags) {
  VexiContext* ctx = &context;
  AVFormatContext* fmt = ctx->format;
  if (!(flags & AVSEEK_FLAG_ANY)) flags |= AVSEEK_FLAG_BACKWARD;
  ctx->read_failed = false;
  int ret = -1;
  const int ref = reference_stream(*fmt, stream);
  if (ref >= 0) {
    AVStream& st = *fmt->streams[ref];
    const char* name = fmt->iformat ? fmt->iformat->name : "";
    if (std::strncmp(name, "matroska", 8) == 0) {
      if (index_gap_exceeds(st, seconds, kMatroskaIndexGap)) {
        load_matroska_cues(fmt, ref);
        if (index_gap_exceeds(st, seconds, kMatroskaIndexGap)) {
          repair_matroska_index(*ctx, st, video_ordinal(*fmt, ref), seconds);
        }
      }
    } else if (std::strcmp(name, "mpegts") == 0) {
      if (index_gap_exceeds(st, seconds, kTransportIndexGap)) repair_transport_stream_index(*ctx, st, seconds);
      const AVIndexEntry* entry = index_entry_before(st, seconds);
      if (entry && entry->pos >= 0 &&
          seconds - static_cast<double>(entry->timestamp) * time_base_or_one(st) <= kByteSeekWindow) {
        ret = av_seek_frame(fmt, ref, entry->pos, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD);
      }
    }
    if (ret < 0) {
      const auto target = static_cast<int64_t>(std::floor(seconds / time_base_or_one(st)));
      ret = avformat_seek_file(fmt, ref, INT64_MIN, target, target, flags);
    }
  }
  if (ret < 0) ret = avformat_seek_file(fmt, -1, INT64_MIN, seconds_to_us(seconds), INT64_MAX, flags);
  if (ret < 0) ret = av_seek_frame(fmt, -1, seconds_to_us(seconds), flags);
  if (fmt->pb) {
    fmt->pb->eof_reached = 0;
    fmt->pb->error = 0;
  }
  if (ctx->read_failed) return -1;
  return normalize_error(ret);
}
