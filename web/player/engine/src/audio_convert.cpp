/*
 * Turns decoded audio frames into one float plane per channel at the frame's own sample rate.
 * convert_audio_frame settles the output channel count, then either copies samples that already
 * have the right form or runs them through a libswresample converter. converter_for keeps that
 * converter in StreamState beside the shape it was made for, so that frames of one shape share it.
 * The planes are sized before writing and cut to the real sample count afterwards.
 */
#include "audio_convert.h"

#include <cstring>
#include <new>

#include "engine_log.h"

namespace {

// The input layout the converter assumes: 6 channels are 5.1 with side surrounds, 8 are 7.1, and
// any other count without a known order gets FFmpeg's default layout for that count.
AVChannelLayout input_layout(const AVFrame& frame) {
  AVChannelLayout layout{};
  const int channels = frame.ch_layout.nb_channels;
  // The count wins over the order the frame names: six channels marked as having back surrounds
  // are still read with side surrounds.
  if (channels == 6) {
    layout = AV_CHANNEL_LAYOUT_5POINT1;
  } else if (channels == 8) {
    layout = AV_CHANNEL_LAYOUT_7POINT1;
  } else if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&layout, channels);
  } else if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0) {
    av_channel_layout_default(&layout, channels);
  }
  return layout;
}

// Stereo when three or more channels are mixed down, else the frame's own layout or FFmpeg's
// default for its count.
AVChannelLayout output_layout(const AVFrame& frame, int out_channels) {
  AVChannelLayout layout{};
  const int channels = frame.ch_layout.nb_channels;
  if (channels >= 3 && out_channels == 2) {
    layout = AV_CHANNEL_LAYOUT_STEREO;
  } else if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
             av_channel_layout_copy(&layout, &frame.ch_layout) < 0) {
    av_channel_layout_default(&layout, channels);
  }
  return layout;
}

// The stream's converter, made for the frame's input and output shape. A stream whose shape
// changes midway gets a new one rather than converting with a stale configuration.
SwrContext* converter_for(StreamState& stream, const AVFrame& frame, int out_channels) {
  const int in_channels = frame.ch_layout.nb_channels;
  // The output count is compared too, as it changes when the caller switches the downmix on or off
  // midway.
  if (stream.resampler && (stream.resampler_in_channels != in_channels || stream.resampler_in_format != frame.format ||
                           stream.resampler_rate != frame.sample_rate || stream.resampler_out_channels != out_channels)) {
    // swr_free also nulls the pointer, which takes the code past the return below to build a new
    // converter.
    swr_free(&stream.resampler);
  }
  if (stream.resampler) return stream.resampler;
  AVChannelLayout in_layout = input_layout(frame);
  AVChannelLayout out_layout = output_layout(frame, out_channels);
  SwrContext* swr = nullptr;
  const int ret = swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_FLTP, frame.sample_rate, &in_layout,
                                      static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
  // Released before the result is checked, so that the error returns need not do it.
  av_channel_layout_uninit(&in_layout);
  av_channel_layout_uninit(&out_layout);
  if (ret < 0 || !swr) {
    VEXI_LOG(AV_LOG_ERROR, "swr_alloc failed: %d\n", ret);
    swr_free(&swr);
    return nullptr;
  }
  if (swr_init(swr) < 0) {
    VEXI_LOG(AV_LOG_ERROR, "swr_init failed\n");
    swr_free(&swr);
    return nullptr;
  }
  // Stored only once initialised, so a converter that failed is not reused and the next frame
  // tries again.
  stream.resampler = swr;
  stream.resampler_in_channels = in_channels;
  stream.resampler_in_format = frame.format;
  stream.resampler_rate = frame.sample_rate;
  stream.resampler_out_channels = out_channels;
  return swr;
}

// Resizing keeps the samples already in the planes, which appending relies on. Running out of
// memory becomes false instead of an exception.
bool reserve_planes(AudioPlanes& out, int channels, size_t samples) {
  try {
    out.planes.resize(static_cast<size_t>(channels));
    for (auto& plane : out.planes) plane.resize(samples);
  } catch (const std::bad_alloc&) {
    VEXI_LOG(AV_LOG_ERROR, "Failed to allocate resample buffer\n");
    return false;
  }
  return true;
}

}  // namespace

// With the downmix, 6 channels become 2 and mono stays 1; without it, 6 stay 6.
int converted_channels(bool downmix, int frame_channels) {
  return downmix && frame_channels >= 2 ? 2 : frame_channels;
}

bool convert_audio_frame(StreamState& stream, bool downmix, const AVFrame& frame, AudioPlanes& out, bool append) {
  const int in_channels = frame.ch_layout.nb_channels;
  if (in_channels <= 0 || frame.sample_rate <= 0 || frame.nb_samples < 0) return false;
  const int out_channels = converted_channels(downmix, in_channels);
  // With 1024 samples held, an appended frame is written from index 1024.
  const size_t offset = append ? static_cast<size_t>(out.samples) : 0;
  if (!append) out.clear();

  if (frame.format == AV_SAMPLE_FMT_FLTP && out_channels == in_channels) {
    if (!reserve_planes(out, out_channels, offset + static_cast<size_t>(frame.nb_samples))) return false;
    for (int c = 0; c < out_channels; ++c) {
      // extended_data reaches the planes of every channel, whereas the frame's data array has only
      // eight pointers.
      std::memcpy(out.planes[c].data() + offset, frame.extended_data[c], sizeof(float) * static_cast<size_t>(frame.nb_samples));
    }
    out.samples = static_cast<int>(offset) + frame.nb_samples;
  } else {
    SwrContext* swr = converter_for(stream, frame, out_channels);
    if (!swr) return false;
    // This is an upper bound that includes samples the converter still holds, so fewer may come
    // out.
    const int capacity = swr_get_out_samples(swr, frame.nb_samples);
    if (capacity < 0 || !reserve_planes(out, out_channels, offset + static_cast<size_t>(capacity))) return false;
    std::vector<uint8_t*> planes(static_cast<size_t>(out_channels));
    // Taken after the planes are resized, since resizing can move their storage.
    for (int c = 0; c < out_channels; ++c) planes[c] = reinterpret_cast<uint8_t*>(out.planes[c].data() + offset);
    const int converted = swr_convert(swr, planes.data(), capacity, const_cast<const uint8_t**>(frame.extended_data),
                                      frame.nb_samples);
    if (converted < 0) {
      VEXI_LOG(AV_LOG_ERROR, "swr_convert error: %d\n", converted);
      if (!append) out.clear();
      return false;
    }
    out.samples = static_cast<int>(offset) + converted;
  }
  // Drops the unused end of the converter's estimate, so that each plane holds exactly out.samples
  // values.
  for (auto& plane : out.planes) plane.resize(static_cast<size_t>(out.samples));
  out.channels = out_channels;
  out.sample_rate = frame.sample_rate;
  return true;
}
