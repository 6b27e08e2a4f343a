/*
 * Splits H.264 and HEVC bytes into NAL units and derives stream and packet facts from their header
 * bytes. The configuration record is read into a NalConfig, whose prefix length and sub-layer
 * count packet_flags then uses. NalWalker splits packets and Annex B extradata, while the arrays
 * of an HEVC record are parsed separately because they wrap the lengths in types and counts. Units
 * point into the caller's bytes, which must outlive them.
 */
#include "nal_units.h"

namespace {

constexpr int kHevcSps = 33;
constexpr int kHevcConfigMinSize = 23;

// Number of sub-layers from an HEVC SPS unit (sps_max_sub_layers_minus1 + 1), 0 when too short.
int hevc_sps_sub_layers(const uint8_t* unit, size_t size) {
  if (size < 3) return 0;
  // Bits 1 to 3 of the third byte hold the count minus one: 0x05 gives 2, so 3 sub-layers.
  return ((unit[2] >> 1) & 0x7) + 1;
}

int sub_layers_from_annexb(const uint8_t* data, size_t size) {
  NalWalker walker(data, size, 4);
  NalUnit u;
  while (walker.next(u)) {
    if (hevc_nal_type(u) == kHevcSps) return hevc_sps_sub_layers(u.data, u.size);
  }
  return 0;
}

// The first SPS among the parameter-set arrays of an HEVC decoder configuration record.
int sub_layers_from_hvcc_arrays(const uint8_t* data, size_t size) {
  size_t pos = 22;
  if (pos >= size) return 0;
  const int arrays = data[pos++];
  for (int a = 0; a < arrays; ++a) {
    // pos never exceeds size, so the unsigned size - pos cannot wrap; every read in the loops is
    // preceded by such a check.
    if (size - pos < 3) return 0;
    const int type = data[pos] & 0x3f;
    const int count = (data[pos + 1] << 8) | data[pos + 2];
    pos += 3;
    for (int n = 0; n < count; ++n) {
      if (size - pos < 2) return 0;
      const size_t length = (static_cast<size_t>(data[pos]) << 8) | data[pos + 1];
      pos += 2;
      if (length > size - pos) return 0;
      if (type == kHevcSps) return hevc_sps_sub_layers(data + pos, length);
      pos += length;
    }
  }
  return 0;
}

}  // namespace

bool starts_with_start_code(const uint8_t* data, size_t size) {
  if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return true;
  return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

NalConfig nal_config_from_extradata(AVCodecID codec, const uint8_t* extradata, int size) {
  NalConfig config;
  if (!extradata || size <= 0) return config;
  const auto length = static_cast<size_t>(size);
  if (codec == AV_CODEC_ID_H264) {
    if (extradata[0] == 1 && length >= 7) config.length_size = (extradata[4] & 0x3) + 1;
  } else if (codec == AV_CODEC_ID_HEVC) {
    if (starts_with_start_code(extradata, length)) {
      config.hevc_temporal_layers = sub_layers_from_annexb(extradata, length);
    } else if (length >= kHevcConfigMinSize) {
      // Byte 21 packs both values: 0x0F gives 4-byte prefixes (3 + 1) and 1 temporal layer.
      config.length_size = (extradata[21] & 0x3) + 1;
      config.hevc_temporal_layers = (extradata[21] >> 3) & 0x7;
      if (config.hevc_temporal_layers == 0) config.hevc_temporal_layers = sub_layers_from_hvcc_arrays(extradata, length);
    }
  }
  return config;
}

// annexb_ is initialised from size_, so size_ must stay declared before it; null data counts as
// size 0 and is never read.
NalWalker::NalWalker(const uint8_t* data, size_t size, int length_size)
    : data_(data), size_(data ? size : 0), length_size_(length_size), annexb_(starts_with_start_code(data, size_)) {}

bool NalWalker::next(NalUnit& unit) {
  while (annexb_) {
    // Find the next start code, then the unit runs to the following one.
    while (pos_ + 3 <= size_ && !(data_[pos_] == 0 && data_[pos_ + 1] == 0 && data_[pos_ + 2] == 1)) ++pos_;
    if (pos_ + 3 > size_) return false;
    const size_t start = pos_ + 3;
    size_t end = start;
    while (end + 3 <= size_ && !(data_[end] == 0 && data_[end + 1] == 0 && data_[end + 2] == 1)) ++end;
    if (end + 3 > size_) end = size_;
    // Stays on the following start code, where the next call begins its search.
    pos_ = end;
    // In 00 00 00 01 65 88 00 00 00 01 the next 00 00 01 is found at index 7; dropping the zero at
    // index 6 leaves the unit 65 88.
    size_t stop = end;
    while (stop > start && data_[stop - 1] == 0) --stop;  // trailing zeros belong to the next start code
    if (stop == start) continue;
    unit.data = data_ + start;
    unit.size = stop - start;
    return true;
  }
  if (length_size_ < 1 || length_size_ > 4) return false;
  const auto prefix = static_cast<size_t>(length_size_);
  while (size_ - pos_ >= prefix) {
    size_t length = 0;
    for (size_t i = 0; i < prefix; ++i) length = (length << 8) | data_[pos_ + i];
    pos_ += prefix;
    if (length > size_ - pos_) {
      // Jumping to the end makes later calls return false too, instead of reading prefixes out of
      // step.
      pos_ = size_;
      return false;
    }
    const size_t start = pos_;
    pos_ += length;
    // Empty units are skipped, so a returned unit has at least one byte and its type can be read.
    if (length == 0) continue;
    unit.data = data_ + start;
    unit.size = length;
    return true;
  }
  return false;
}

bool find_first_picture_unit(AVCodecID codec, const uint8_t* data, size_t size, int length_size, NalUnit& unit) {
  NalWalker walker(data, size, length_size);
  NalUnit u;
  while (walker.next(u)) {
    if (codec == AV_CODEC_ID_HEVC) {
      // Two bytes are required because packet_flags reads the temporal layer from the second.
      if (u.size >= 2 && hevc_nal_type(u) < 32) {
        unit = u;
        return true;
      }
    } else {
      const int type = h264_nal_type(u);
      if (type >= 1 && type <= 5) {
        unit = u;
        return true;
      }
    }
  }
  return false;
}

PacketFlags packet_flags(AVCodecID codec, const uint8_t* data, size_t size, bool keyframe,
                         bool container_disposable, const NalConfig& config) {
  PacketFlags flags;
  const bool nal_codec = codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC;
  NalUnit picture;
  const bool found = nal_codec && find_first_picture_unit(codec, data, size, config.length_size, picture);
  if (keyframe) {
    flags.is_idr = true;
    if (found) {
      if (codec == AV_CODEC_ID_H264) {
        flags.is_idr = h264_nal_type(picture) == 5;
      } else {
        const int type = hevc_nal_type(picture);
        // 16 to 20 are the BLA and IDR types; a CRA picture (21) is left out, so a key packet that
        // begins with one reports is_idr false.
        flags.is_idr = type >= 16 && type <= 20;
      }
    }
    return flags;  // key packets are never RASL or disposable
  }
  if (found && codec == AV_CODEC_ID_HEVC) {
    const int type = hevc_nal_type(picture);
    flags.is_rasl = type == 8 || type == 9;
  }
  if (container_disposable) {
    flags.disposable = true;
  } else if (found && codec == AV_CODEC_ID_H264) {
    // A header of 0x01 has reference bits 0, so no other picture refers to this one; 0x41 has 2
    // and is kept.
    flags.disposable = ((picture.data[0] >> 5) & 0x3) == 0;
  } else if (found && codec == AV_CODEC_ID_HEVC && config.hevc_temporal_layers > 0) {
    const int type = hevc_nal_type(picture);
    const int temporal_layer = picture.data[1] & 0x7;  // TemporalId + 1
    // Even types up to 14 are not referenced within their own sub-layer, but higher sub-layers may
    // still use them, so only the highest one counts as disposable.
    flags.disposable = type % 2 == 0 && type <= 14 && temporal_layer == config.hevc_temporal_layers;
  }
  return flags;
}

bool annexb_payload_is_random_access(AVCodecID codec, const uint8_t* data, size_t size) {
  if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) return true;
  NalWalker walker(data, size, 4);
  NalUnit u;
  while (walker.next(u)) {
    if (codec == AV_CODEC_ID_H264) {
      const int type = h264_nal_type(u);
      // Parameter sets and SEI units are passed over here; the first picture alone decides.
      if (type >= 1 && type <= 5) return type == 5;
    } else {
      if (u.size < 2) continue;
      const int type = hevc_nal_type(u);
      if (type >= 32 && type <= 34) return true;
      if (type < 32) return type >= 16 && type <= 21;
    }
  }
  return false;
}
