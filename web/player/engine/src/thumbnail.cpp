// The thumbnail family's life cycle, open, stream description and packet reads: an engine context
// of its own, so previews never move the playback context's read position.
#include <cmath>
#include <cstring>
#include <new>

#include "av1_delimiter.h"
#include "error_codes.h"
#include "host_io.h"
#include "packet_times.h"
#include "thumbnail_context.h"
#include "vexi_api.h"

namespace {

// A key frame is looked for over at most this many video packets or bytes read from the source:
// a file whose key frames are not flagged ends in kVexiNoKeyframe instead of a read to its end.
constexpr int kKeyframePacketBudget = 3000;
constexpr int64_t kKeyframeByteBudget = int64_t{64} << 20;

// FFmpeg lists embedded cover art as a video stream too; the disposition flag tells it apart.
bool is_moving_video(const AVStream& st) {
  return st.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st.disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// FFmpeg's own choice wins unless it fails or is cover art; then the first moving video stream in
// file order is taken, or -1 without one.
int choose_video_stream(AVFormatContext* fmt) {
  const int best = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (best >= 0 && is_moving_video(*fmt->streams[best])) return best;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    if (is_moving_video(*fmt->streams[i])) return static_cast<int>(i);
  }
  return -1;
}

// `stream` is set only as the last step of a successful open, so a value >= 0 also means the
// stream choice and discards are in place.
bool is_open(const VexiThumbnail* thumb) { return thumb && thumb->media && thumb->media->format && thumb->stream >= 0; }

// Empty `bytes` is how the accessors below recognise that no packet is held, so it must be cleared
// together with `held`. The vector keeps its capacity for the next packet.
void release_packet(VexiThumbnail& thumb) {
  av_packet_unref(thumb.held);
  thumb.bytes.clear();
  thumb.held_pts = 0;
}

// Holds the next packet of the video stream (a key frame when `key_only`); the read's answer.
int hold_next_packet(VexiThumbnail& thumb, bool key_only) {
  VexiContext& ctx = *thumb.media;
  AVFormatContext* fmt = ctx.format;
  release_packet(thumb);
  // A failed read leaves FFmpeg's I/O in error until cleared: each read asks the source again.
  if (fmt->pb) {
    fmt->pb->error = 0;
    fmt->pb->eof_reached = 0;
  }
  // Cleared first, so that a failure seen after av_read_frame belongs to this call and not to an
  // earlier one.
  ctx.read_failed = false;
  const int64_t start = ctx.read_position;
  AVPacket* pkt = ctx.packet;
  // `packets` counts only non-empty packets of the chosen stream; anything else is bounded by the
  // byte budget alone. Both limits are tested before a read, so the last read may pass the byte
  // limit.
  for (int packets = 0; packets < kKeyframePacketBudget && ctx.read_position - start <= kKeyframeByteBudget;) {
    const int ret = av_read_frame(fmt, pkt);
    // Tested before `ret`, because a failed source read must be answered with -1 whatever FFmpeg
    // made of it, even an end of file or a packet.
    if (ctx.read_failed) {
      av_packet_unref(pkt);
      return -1;
    }
    if (ret == AVERROR_EOF) return 0;
    if (ret < 0) return normalize_error(ret);
    if (pkt->stream_index != thumb.stream || pkt->size <= 0) {
      av_packet_unref(pkt);
      continue;
    }
    ++packets;
    if (key_only && !(pkt->flags & AV_PKT_FLAG_KEY)) {
      av_packet_unref(pkt);
      continue;
    }
    // Moves the reference: `held` owns the data from here and the context's shared packet is blank
    // again for the next read.
    av_packet_move_ref(thumb.held, pkt);
    const AVStream& st = *fmt->streams[thumb.stream];
    const bool delimiter = st.codecpar->codec_id == AV_CODEC_ID_AV1 &&
                           !starts_with_temporal_delimiter(thumb.held->data, thumb.held->size);
    // The delimiter goes only into `bytes`, the copy handed out; `held`, which the software
    // decoder is fed, stays as demuxed. `bytes` is empty here, so the packet is appended right
    // behind the delimiter.
    if (delimiter) thumb.bytes.assign(kAv1TemporalDelimiter, kAv1TemporalDelimiter + sizeof(kAv1TemporalDelimiter));
    thumb.bytes.insert(thumb.bytes.end(), thumb.held->data, thumb.held->data + thumb.held->size);
    const PacketTimes times = packet_times(st, *thumb.held);
    thumb.held_pts = times.pts;
    // A key frame with pts 5.08 and dts 5.00 gives a lead of 0.08 s, used by
    // vexi_thumbnail_keyframe_span. Other packets leave the last value alone, since their reorder
    // delay says nothing about key frames.
    if (key_only) thumb.index_lead = times.pts > times.dts ? times.pts - times.dts : 0;
    const int size = static_cast<int>(thumb.bytes.size());
    host_thumbnail_packet_ready(size, times.pts, times.dts);
    return size;
  }
  return kVexiNoKeyframe;
}

}  // namespace

VEXI_API VexiThumbnail* vexi_thumbnail_create() {
  auto* thumb = new (std::nothrow) VexiThumbnail();
  if (!thumb) return nullptr;
  thumb->media = vexi_create();
  thumb->held = av_packet_alloc();
  thumb->frame = av_frame_alloc();
  // A partly built object goes through the normal destroy; FFmpeg's free functions accept members
  // that are still null.
  if (!thumb->media || !thumb->held || !thumb->frame) {
    vexi_thumbnail_destroy(thumb);
    return nullptr;
  }
  return thumb;
}

VEXI_API void vexi_thumbnail_destroy(VexiThumbnail* thumb) {
  if (!thumb) return;
  av_packet_free(&thumb->held);
  av_frame_free(&thumb->frame);
  thumb->picture.release();
  vexi_destroy(thumb->media);  // also frees the decoder, which lives in its stream table
  delete thumb;
}

VEXI_API int vexi_thumbnail_open(VexiThumbnail* thumb, uint32_t size_low, uint32_t size_high) {
  if (!thumb || !thumb->media) return -1;
  // Everything from the previous medium goes before the new open. With `stream` at -1, a failure
  // on any path below leaves the object closed to the other calls.
  vexi_thumbnail_clear_buffer(thumb);
  thumb->stream = -1;
  thumb->index_lead = 0;
  vexi_set_file_size(thumb->media, size_low, size_high);
  const int streams = vexi_open(thumb->media);
  if (streams < 0) return streams;
  AVFormatContext* fmt = thumb->media->format;
  const int stream = choose_video_stream(fmt);
  if (stream < 0) {
    close_input(*thumb->media);
    return kVexiNoVideoStream;
  }
  // The demuxer drops everything else before it reaches the reads.
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    fmt->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  thumb->stream = stream;
  return stream;
}

VEXI_API double vexi_thumbnail_get_duration(VexiThumbnail* thumb) {
  return is_open(thumb) ? vexi_get_duration(thumb->media) : 0;
}

VEXI_API int vexi_thumbnail_get_stream_info(VexiThumbnail* thumb, StreamInfoRecord* record) {
  return is_open(thumb) ? vexi_get_stream_info(thumb->media, thumb->stream, record) : -1;
}

VEXI_API int vexi_thumbnail_get_extradata(VexiThumbnail* thumb, uint8_t* buffer, int size) {
  return is_open(thumb) ? vexi_get_extradata(thumb->media, thumb->stream, buffer, size) : -1;
}

VEXI_API int vexi_thumbnail_read_keyframe(VexiThumbnail* thumb, double seconds) {
  if (!is_open(thumb) || !std::isfinite(seconds)) return -1;
  const int seek = seek_media(*thumb->media, seconds < 0 ? 0 : seconds, thumb->stream, 0);
  // After a failed seek the old packet is dropped, so the accessors can't pass it off as the
  // answer to this request.
  if (seek < 0) {
    release_packet(*thumb);
    return seek;
  }
  return hold_next_packet(*thumb, true);
}

VEXI_API int vexi_thumbnail_keyframe_span(VexiThumbnail* thumb, double seconds, double* span) {
  if (!is_open(thumb) || !span || !std::isfinite(seconds)) return -1;
  // The lookup time is moved from presentation to decoding time. With a lead of 0.08 s, a request
  // for 10 s looks up 9.92 s: an entry decoded at 9.95 s would be shown at 10.03 s, too late for
  // it. The lead is 0 until a key frame has been read since the open.
  const double at = (seconds < 0 ? 0 : seconds) - thumb->index_lead;
  const AVIndexEntry* entry = index_entry_before(*thumb->media->format->streams[thumb->stream], at < 0 ? 0 : at);
  if (!entry || entry->pos < 0) return -1;
  span[0] = static_cast<double>(entry->pos);
  span[1] = entry->size > 0 ? entry->size : 0;
  return 0;
}

VEXI_API int vexi_thumbnail_read_next_packet(VexiThumbnail* thumb) {
  return is_open(thumb) ? hold_next_packet(*thumb, false) : -1;
}

VEXI_API const uint8_t* vexi_thumbnail_packet_data(VexiThumbnail* thumb) {
  return thumb && !thumb->bytes.empty() ? thumb->bytes.data() : nullptr;
}

VEXI_API int vexi_thumbnail_packet_size(VexiThumbnail* thumb) {
  return thumb ? static_cast<int>(thumb->bytes.size()) : 0;
}

VEXI_API double vexi_thumbnail_packet_pts(VexiThumbnail* thumb) {
  // Presence is judged by `bytes`, since a held_pts of 0 is a valid time for the first picture.
  return thumb && !thumb->bytes.empty() ? thumb->held_pts : -1;
}

VEXI_API int vexi_thumbnail_packet_is_key(VexiThumbnail* thumb) {
  return thumb && !thumb->bytes.empty() && (thumb->held->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
}

// Unlike release_packet this also gives the vector's memory back. The medium, the chosen stream
// and index_lead stay, so reading can go on without a new open.
VEXI_API void vexi_thumbnail_clear_buffer(VexiThumbnail* thumb) {
  if (!thumb) return;
  release_packet(*thumb);
  thumb->bytes.shrink_to_fit();
  av_frame_unref(thumb->frame);
  thumb->picture.release();
  thumb->rgba_width = 0;
  thumb->rgba_height = 0;
}
