// The engine's entry points, called by the page script (or by native tests).
// Results are 0 or a count on success and negative codes on failure; times are seconds.
#pragma once

#include <cstdint>

#include "records.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define VEXI_API extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define VEXI_API extern "C"
#endif

struct VexiContext;

// Codes of the entry points beside FFmpeg's own (see docs/engine.md).
inline constexpr int kVexiPacketTooLarge = -42;

// context
VEXI_API VexiContext* vexi_create();
VEXI_API void vexi_destroy(VexiContext* ctx);
VEXI_API int vexi_set_file_size(VexiContext* ctx, uint32_t size_low, uint32_t size_high);
VEXI_API int vexi_set_probe_limits(VexiContext* ctx, int bytes, int milliseconds);
VEXI_API void vexi_set_log_level(int level);
VEXI_API int vexi_enable_audio_downmix(VexiContext* ctx, int on);

// demux
VEXI_API int vexi_open(VexiContext* ctx);
VEXI_API double vexi_get_duration(VexiContext* ctx);
VEXI_API double vexi_get_start_time(VexiContext* ctx);
VEXI_API double vexi_scan_duration(VexiContext* ctx, int budget_ms);
VEXI_API int vexi_get_format_name(VexiContext* ctx, char* buffer, int size);
VEXI_API int vexi_get_metadata_tag(VexiContext* ctx, const char* key, char* buffer, int size);
VEXI_API int vexi_get_metadata_title(VexiContext* ctx, char* buffer, int size);
VEXI_API int vexi_get_stream_count(VexiContext* ctx);
VEXI_API int vexi_get_stream_info(VexiContext* ctx, int stream, StreamInfoRecord* record);
VEXI_API int vexi_get_extradata(VexiContext* ctx, int stream, uint8_t* buffer, int size);
VEXI_API int vexi_get_chapter_count(VexiContext* ctx);
VEXI_API double vexi_get_chapter_start(VexiContext* ctx, int chapter);
VEXI_API double vexi_get_chapter_end(VexiContext* ctx, int chapter);
VEXI_API int vexi_get_chapter_title(VexiContext* ctx, int chapter, char* buffer, int size);
// 1 when the medium is encrypted (protection data in a stream, or on a packet read so far), else 0.
VEXI_API int vexi_is_encrypted(VexiContext* ctx);
VEXI_API int vexi_read_frame(VexiContext* ctx, PacketInfoRecord* record, uint8_t* buffer, int size);
VEXI_API int vexi_seek_to(VexiContext* ctx, double seconds, int stream, int flags);
VEXI_API int vexi_set_stream_discard(VexiContext* ctx, int stream, int on);

// decode
VEXI_API int vexi_enable_decoder(VexiContext* ctx, int stream, const uint8_t* extradata, int length);
VEXI_API int vexi_send_packet(VexiContext* ctx, int stream, const uint8_t* data, int length, double pts,
                              double dts, int keyframe);
VEXI_API int vexi_receive_frame(VexiContext* ctx, int stream);
VEXI_API int vexi_flush_decoder(VexiContext* ctx, int stream);
VEXI_API int vexi_set_skip_frame(VexiContext* ctx, int stream, int mode);
VEXI_API double vexi_get_frame_pts(VexiContext* ctx, int stream);

// audio frame (the converted frame of the last vexi_receive_frame on an audio stream)
VEXI_API int vexi_get_frame_samples(VexiContext* ctx);
VEXI_API int vexi_get_frame_channels(VexiContext* ctx);
VEXI_API int vexi_get_frame_sample_rate(VexiContext* ctx);
VEXI_API const float* vexi_get_frame_data(VexiContext* ctx, int channel);

// audio batch
VEXI_API int vexi_decode_audio_batch(VexiContext* ctx, int stream, const uint8_t* data, const int32_t* sizes,
                                     const double* pts, int count);
VEXI_API int vexi_audio_batch_samples(VexiContext* ctx);
VEXI_API int vexi_audio_batch_channels(VexiContext* ctx);
VEXI_API int vexi_audio_batch_sample_rate(VexiContext* ctx);
VEXI_API double vexi_audio_batch_pts(VexiContext* ctx);
VEXI_API const float* vexi_audio_batch_plane(VexiContext* ctx, int channel);

// video frame (the decoded frame of the last vexi_receive_frame on a video stream; for one,
// vexi_get_frame_data answers the plane's bytes)
VEXI_API int vexi_get_frame_width(VexiContext* ctx);
VEXI_API int vexi_get_frame_height(VexiContext* ctx);
VEXI_API int vexi_get_frame_format(VexiContext* ctx);
VEXI_API int vexi_get_frame_linesize(VexiContext* ctx, int plane);
VEXI_API const uint8_t* vexi_get_frame_rgba(VexiContext* ctx, int width, int height);
VEXI_API int vexi_get_frame_rgba_size(VexiContext* ctx);
VEXI_API int vexi_get_frame_rgba_linesize(VexiContext* ctx);

// subtitle (decode, read and free do not suspend; the prefetch does)
VEXI_API int vexi_decode_subtitle(VexiContext* ctx, int stream, const uint8_t* data, int size, double time,
                                  double duration);
VEXI_API int vexi_get_subtitle_times(VexiContext* ctx, double* start, double* end);
VEXI_API int vexi_get_subtitle_text(VexiContext* ctx, char* buffer, int size);
VEXI_API int vexi_get_subtitle_image_info(VexiContext* ctx, int* width, int* height, int* x, int* y);
VEXI_API int vexi_get_subtitle_image_data(VexiContext* ctx, uint8_t* buffer, int size);
VEXI_API void vexi_free_subtitle(VexiContext* ctx);
VEXI_API int vexi_prefetch_subtitle_cues(VexiContext* ctx, int stream);
VEXI_API int vexi_get_prefetched_cue_count(VexiContext* ctx);
VEXI_API int vexi_get_prefetched_cue(VexiContext* ctx, int index, double* start, double* end, char* buffer, int size);
VEXI_API void vexi_clear_prefetched_cues(VexiContext* ctx);

// thumbnail: a second engine context of its own for seek previews. It opens the medium again
// (reading through the same host seam), keeps only the first moving video stream, and hands out
// one packet at a time; each decode is self-contained (a key frame alone gives its picture).
// Open and the two reads may suspend; the rest do not.
struct VexiThumbnail;
inline constexpr int kVexiNoVideoStream = -20;
inline constexpr int kVexiNoKeyframe = -21;
VEXI_API VexiThumbnail* vexi_thumbnail_create();
VEXI_API void vexi_thumbnail_destroy(VexiThumbnail* thumb);
// The video stream's index (>= 0) or a negative code (vexi_open's, or kVexiNoVideoStream).
VEXI_API int vexi_thumbnail_open(VexiThumbnail* thumb, uint32_t size_low, uint32_t size_high);
VEXI_API double vexi_thumbnail_get_duration(VexiThumbnail* thumb);
VEXI_API int vexi_thumbnail_get_stream_info(VexiThumbnail* thumb, StreamInfoRecord* record);
VEXI_API int vexi_thumbnail_get_extradata(VexiThumbnail* thumb, uint8_t* buffer, int size);
// The first key frame of the video stream at or before `seconds` (after it when the seek lands
// later): its size (> 0), 0 at the end, kVexiNoKeyframe when none comes within the read budget,
// -1 for a failed source read or bad arguments, else FFmpeg's error. js_thumbnail_packet_ready
// (size, pts, dts) is called before it returns.
VEXI_API int vexi_thumbnail_read_keyframe(VexiThumbnail* thumb, double seconds);
// The video stream's next packet in file order, same answers.
VEXI_API int vexi_thumbnail_read_next_packet(VexiThumbnail* thumb);
// Where the index puts the key frame at or before `seconds`, without reading: span[0] its file
// offset, span[1] its size (0 when the index does not say). 0, or -1 without such an entry. A
// read of the key frame may land elsewhere (a seek that needs more than the index).
VEXI_API int vexi_thumbnail_keyframe_span(VexiThumbnail* thumb, double seconds, double* span);
// The held packet: its bytes (AV1 with its temporal delimiter), size, presentation time and
// whether it is a key frame.
VEXI_API const uint8_t* vexi_thumbnail_packet_data(VexiThumbnail* thumb);
VEXI_API int vexi_thumbnail_packet_size(VexiThumbnail* thumb);
VEXI_API double vexi_thumbnail_packet_pts(VexiThumbnail* thumb);
VEXI_API int vexi_thumbnail_packet_is_key(VexiThumbnail* thumb);
// Decodes the held packet alone with the software decoder: the picture's pixel format (>= 0) with
// its planes readable below, or a negative code.
VEXI_API int vexi_thumbnail_decode_planes(VexiThumbnail* thumb);
VEXI_API const uint8_t* vexi_thumbnail_frame_plane(VexiThumbnail* thumb, int plane);
VEXI_API int vexi_thumbnail_frame_linesize(VexiThumbnail* thumb, int plane);
VEXI_API int vexi_thumbnail_frame_width(VexiThumbnail* thumb);
VEXI_API int vexi_thumbnail_frame_height(VexiThumbnail* thumb);
// Decodes the held packet alone and scales the picture to 8-bit RGBA at width x height (area
// averaging); a side of 0 follows the other by the picture's aspect ratio, both 0 = own size. The
// rows (width x 4 bytes each), or null.
VEXI_API const uint8_t* vexi_thumbnail_decode_rgba(VexiThumbnail* thumb, int width, int height);
VEXI_API int vexi_thumbnail_rgba_width(VexiThumbnail* thumb);
VEXI_API int vexi_thumbnail_rgba_height(VexiThumbnail* thumb);
VEXI_API int vexi_thumbnail_rgba_size(VexiThumbnail* thumb);
// Releases the held packet, the decoded picture and the RGBA buffer (memory between previews).
VEXI_API void vexi_thumbnail_clear_buffer(VexiThumbnail* thumb);
