// NAL unit walking for H.264 and HEVC packets: Annex B or length-prefixed, with every length
// checked against the bytes left, and the packet flags derived from the first picture unit.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

// What the codec configuration record tells about the packets of a stream.
struct NalConfig {
  int length_size = 4;           // bytes of each length prefix of length-prefixed packets
  int hevc_temporal_layers = 0;  // number of temporal sub-layers, 0 = unknown
};

NalConfig nal_config_from_extradata(AVCodecID codec, const uint8_t* extradata, int size);

bool starts_with_start_code(const uint8_t* data, size_t size);

struct NalUnit {
  const uint8_t* data = nullptr;  // first header byte
  size_t size = 0;
};

// Walks the NAL units of one packet. Annex B when the packet begins with a start code, else
// length prefixes of `length_size` bytes; a length beyond the bytes left ends the walk.
class NalWalker {
 public:
  NalWalker(const uint8_t* data, size_t size, int length_size);
  bool next(NalUnit& unit);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int length_size_;
  bool annexb_;
};

// Type of an H.264 (5 bits) or HEVC (6 bits) NAL header byte.
inline int h264_nal_type(const NalUnit& u) { return u.data[0] & 0x1f; }
inline int hevc_nal_type(const NalUnit& u) { return (u.data[0] >> 1) & 0x3f; }

// The first picture unit: HEVC types below 32, H.264 types 1-5. False when there is none.
bool find_first_picture_unit(AVCodecID codec, const uint8_t* data, size_t size, int length_size, NalUnit& unit);

struct PacketFlags {
  bool is_idr = false;
  bool is_rasl = false;
  bool disposable = false;
};

// isIdr / isRasl / disposable of one packet.
PacketFlags packet_flags(AVCodecID codec, const uint8_t* data, size_t size, bool keyframe,
                         bool container_disposable, const NalConfig& config);

// For the transport-stream index repair: whether an Annex B payload starts a random-access point.
// H.264: an IDR picture comes before any other picture. HEVC: a random-access picture (16-21) or
// a parameter set comes before any other picture. Other codecs: always.
bool annexb_payload_is_random_access(AVCodecID codec, const uint8_t* data, size_t size);
