// Records the engine writes into memory the page script reads (little-endian, fixed layout).
#pragma once

#include <cstddef>
#include <cstdint>

// One stream as vexi_get_stream_info fills it. Width to frameRate, rotation, the colour and pixel
// format names and projection are set for video only, channels and sampleRate for audio only;
// elsewhere they stay zero.
struct StreamInfoRecord {
  int32_t index;
  int32_t type;  // 0 video, 1 audio, 2 subtitle, 3 any other kind
  int32_t codecId;
  char codecName[32];
  int32_t width;
  int32_t height;
  // Fills bytes 52 to 55, so frameRate starts at 56, a multiple of 8, with no hidden gap.
  int32_t padding;
  double frameRate;
  int32_t channels;
  int32_t sampleRate;
  double duration;
  int64_t bitRate;
  int32_t extradataSize;
  int32_t profile;
  int32_t level;
  char language[8];
  char label[64];
  int32_t rotation;
  char colorPrimaries[32];
  char colorTransfer[32];
  char colorMatrix[32];
  char pixelFormat[32];
  char colorRange[32];
  // 0 without a spherical mapping, otherwise FFmpeg's projection number plus one, or 4 for a half
  // equirectangular picture.
  int32_t projection;
  int32_t isAttachedPic;
};

// Two 4-byte fields, three doubles and four more 4-byte fields give 8 + 24 + 16 = 48 bytes, so no
// padding is needed.
struct PacketInfoRecord {
  int32_t streamIndex;
  int32_t keyframe;
  double pts;
  double dts;
  double duration;
  int32_t size;
  int32_t isIdr;
  int32_t isRasl;
  int32_t disposable;
};

// The page script reads these records by byte offset: the layout is part of the interface.
static_assert(sizeof(StreamInfoRecord) == 344);
// The offsets are pinned as well as the size, because swapping two fields of equal size would
// leave the total unchanged while the script read the wrong values.
static_assert(offsetof(StreamInfoRecord, codecName) == 12);
static_assert(offsetof(StreamInfoRecord, width) == 44);
static_assert(offsetof(StreamInfoRecord, frameRate) == 56);
static_assert(offsetof(StreamInfoRecord, channels) == 64);
static_assert(offsetof(StreamInfoRecord, duration) == 72);
static_assert(offsetof(StreamInfoRecord, bitRate) == 80);
static_assert(offsetof(StreamInfoRecord, extradataSize) == 88);
static_assert(offsetof(StreamInfoRecord, language) == 100);
static_assert(offsetof(StreamInfoRecord, label) == 108);
static_assert(offsetof(StreamInfoRecord, rotation) == 172);
static_assert(offsetof(StreamInfoRecord, colorPrimaries) == 176);
static_assert(offsetof(StreamInfoRecord, colorTransfer) == 208);
static_assert(offsetof(StreamInfoRecord, colorMatrix) == 240);
static_assert(offsetof(StreamInfoRecord, pixelFormat) == 272);
static_assert(offsetof(StreamInfoRecord, colorRange) == 304);
static_assert(offsetof(StreamInfoRecord, projection) == 336);
static_assert(offsetof(StreamInfoRecord, isAttachedPic) == 340);

static_assert(sizeof(PacketInfoRecord) == 48);
static_assert(offsetof(PacketInfoRecord, pts) == 8);
static_assert(offsetof(PacketInfoRecord, dts) == 16);
static_assert(offsetof(PacketInfoRecord, duration) == 24);
static_assert(offsetof(PacketInfoRecord, size) == 32);
static_assert(offsetof(PacketInfoRecord, isIdr) == 36);
static_assert(offsetof(PacketInfoRecord, isRasl) == 40);
static_assert(offsetof(PacketInfoRecord, disposable) == 44);
