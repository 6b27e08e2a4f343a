// vexi_decode_bench FILE: software decoding speed of the engine's video path on a file's first
// video stream, one line: frames_per_s (decode only) and rgba_frames_per_s (decode plus the
// RGBA conversion the page's software decoder asks for, at the frame's own size).
// The packets are read once into memory; each pass decodes them all, for at least 3 s.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "memory_source.h"
#include "native_source.h"
#include "vexi_api.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct Packet {
  PacketInfoRecord info;
  std::vector<uint8_t> data;
};

// Frames decoded by one pass over every packet (the decoder flushed first).
int decode_pass(VexiContext* ctx, int stream, const std::vector<Packet>& packets, bool rgba) {
  vexi_flush_decoder(ctx, stream);
  int frames = 0;
  for (const auto& p : packets) {
    vexi_send_packet(ctx, stream, p.data.data(), static_cast<int>(p.data.size()), p.info.pts, p.info.dts, p.info.keyframe);
    while (vexi_receive_frame(ctx, stream) == 0) {
      if (rgba && !vexi_get_frame_rgba(ctx, 0, 0)) return -1;
      ++frames;
    }
  }
  return frames;
}

double rate(VexiContext* ctx, int stream, const std::vector<Packet>& packets, bool rgba) {
  using clock = std::chrono::steady_clock;
  decode_pass(ctx, stream, packets, rgba);  // warm-up
  long frames = 0;
  const auto start = clock::now();
  double seconds = 0;
  while (seconds < 3) {
    const int n = decode_pass(ctx, stream, packets, rgba);
    if (n <= 0) return 0;
    frames += n;
    seconds = std::chrono::duration<double>(clock::now() - start).count();
  }
  return static_cast<double>(frames) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vexi_decode_bench FILE\n");
    return 2;
  }
  vexi_set_log_level(AV_LOG_QUIET);
  std::ifstream in(argv[1], std::ios::binary);
  MemorySource source{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
  int streams = 0;
  VexiContext* ctx = open_memory_context(source, streams);
  int stream = -1;
  for (int i = 0; i < streams && stream < 0; ++i) {
    StreamInfoRecord r{};
    if (vexi_get_stream_info(ctx, i, &r) == 0 && r.type == 0) stream = i;
  }
  if (stream < 0 || vexi_enable_decoder(ctx, stream, nullptr, 0) != 0) {
    std::fprintf(stderr, "no decodable video stream in %s\n", argv[1]);
    vexi_destroy(ctx);
    return 1;
  }
  std::vector<Packet> packets;
  std::vector<uint8_t> buffer(10485760);
  PacketInfoRecord record{};
  while (vexi_read_frame(ctx, &record, buffer.data(), static_cast<int>(buffer.size())) > 0) {
    if (record.streamIndex == stream) packets.push_back({record, {buffer.begin(), buffer.begin() + record.size}});
  }
  const double decode = rate(ctx, stream, packets, false);
  const double rgba = rate(ctx, stream, packets, true);
  std::printf("frames_per_s=%.1f rgba_frames_per_s=%.1f\n", decode, rgba);
  vexi_destroy(ctx);
  return 0;
}
