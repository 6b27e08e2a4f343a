// vexi_engine_dump FILE          JSON of the stream records and every packet's record
// vexi_engine_dump --bench FILE  demux speed: open time and packets per second, and the audio
//                                decode speed of the first audio stream (one line)
// The file is served from memory through the engine's host-read seam.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "memory_source.h"
#include "native_source.h"
#include "vexi_api.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Writes one key and its value as a JSON string, followed by a comma unless told otherwise. Only
// the value is escaped, so keys must be plain text.
void print_text(const char* key, const char* value, bool comma = true) {
  std::printf("\"%s\":\"", key);
  for (const char* c = value; *c; ++c) {
    if (*c == '"' || *c == '\\') std::printf("\\%c", *c);
    else if (static_cast<unsigned char>(*c) < 0x20) std::printf("\\u%04x", *c);
    else std::putchar(*c);
  }
  std::printf("\"%s", comma ? "," : "");
}

// Prints straight to stdout as it reads, without building the document first. The failed-open
// check comes before the first print, so stdout stays empty in that case.
int dump(MemorySource& source) {
  int streams = 0;
  VexiContext* ctx = open_memory_context(source, streams);
  if (streams <= 0) {
    std::fprintf(stderr, "open failed: %d\n", streams);
    vexi_destroy(ctx);
    return 1;
  }
  char name[64];
  vexi_get_format_name(ctx, name, sizeof(name));
  std::printf("{\"openResult\":%d,", streams);
  print_text("formatName", name);
  // Seventeen significant digits let a finite double be read back to exactly the same value.
  std::printf("\"duration\":%.17g,\"startTime\":%.17g,\"streams\":[", vexi_get_duration(ctx), vexi_get_start_time(ctx));
  for (int i = 0; i < streams; ++i) {
    StreamInfoRecord r{};
    vexi_get_stream_info(ctx, i, &r);
    std::printf("%s{\"index\":%d,\"type\":%d,\"codecId\":%d,", i ? "," : "", r.index, r.type, r.codecId);
    print_text("codecName", r.codecName);
    std::printf("\"width\":%d,\"height\":%d,\"frameRate\":%.17g,\"channels\":%d,\"sampleRate\":%d,", r.width, r.height,
                r.frameRate, r.channels, r.sampleRate);
    std::printf("\"duration\":%.17g,\"bitRate\":%lld,\"extradataSize\":%d,\"profile\":%d,\"level\":%d,", r.duration,
                static_cast<long long>(r.bitRate), r.extradataSize, r.profile, r.level);
    print_text("language", r.language);
    print_text("label", r.label);
    std::printf("\"rotation\":%d,", r.rotation);
    print_text("colorPrimaries", r.colorPrimaries);
    print_text("colorTransfer", r.colorTransfer);
    print_text("colorMatrix", r.colorMatrix);
    print_text("pixelFormat", r.pixelFormat);
    print_text("colorRange", r.colorRange);
    std::printf("\"projection\":%d,\"isAttachedPic\":%d}", r.projection, r.isAttachedPic);
  }
  std::printf("],\"packets\":[");
  std::vector<uint8_t> buffer(10485760);
  PacketInfoRecord p{};
  int result = 0;
  // Reading stops at the first answer of 0 or less, which is kept for endResult. Each packet is a
  // bare array whose field order is set by the arguments below, so a consumer depends on that
  // order; n serves only to leave out the comma before the first.
  for (int n = 0; (result = vexi_read_frame(ctx, &p, buffer.data(), static_cast<int>(buffer.size()))) > 0; ++n) {
    std::printf("%s[%d,%d,%.17g,%.17g,%.17g,%d,%d,%d,%d]", n ? "," : "", p.streamIndex, p.keyframe, p.pts, p.dts,
                p.duration, p.size, p.isIdr, p.isRasl, p.disposable);
  }
  std::printf("],\"endResult\":%d}\n", result);
  vexi_destroy(ctx);
  return 0;
}

// Decoded samples per second of the first audio stream's packets, decoded over and over for a
// second; 0 without audio.
double audio_samples_per_second(VexiContext* ctx, std::vector<uint8_t>& buffer) {
  int audio = -1;
  for (int i = 0; i < vexi_get_stream_count(ctx) && audio < 0; ++i) {
    StreamInfoRecord info{};
    if (vexi_get_stream_info(ctx, i, &info) == 0 && info.type == 1) audio = i;
  }
  if (audio < 0 || vexi_enable_decoder(ctx, audio, nullptr, 0) != 0) return 0;
  std::vector<std::vector<uint8_t>> packets;
  PacketInfoRecord p{};
  // The demux passes in bench left the context at the end of the file, so go back to the start
  // before collecting.
  vexi_seek_to(ctx, 0, -1, 1);
  int size = 0;
  while ((size = vexi_read_frame(ctx, &p, buffer.data(), static_cast<int>(buffer.size()))) > 0) {
    // Copied because the next read overwrites the shared buffer.
    if (p.streamIndex == audio) packets.emplace_back(buffer.begin(), buffer.begin() + size);
  }
  using clock = std::chrono::steady_clock;
  double samples = 0;
  const auto start = clock::now();
  // The clock is checked only between whole passes, so the loop can run longer than a second; the
  // division below uses the time really taken.
  while (clock::now() - start < std::chrono::seconds(1)) {
    for (const auto& packet : packets) {
      if (vexi_send_packet(ctx, audio, packet.data(), static_cast<int>(packet.size()), 0, 0, 1) != 0) continue;
      while (vexi_receive_frame(ctx, audio) == 0) samples += vexi_get_frame_samples(ctx);
    }
    // Resets the decoder so that the next pass can start again from the first packet; frames it
    // still held are not counted.
    vexi_flush_decoder(ctx, audio);
  }
  return samples / std::chrono::duration<double>(clock::now() - start).count();
}

int bench(MemorySource& source) {
  using clock = std::chrono::steady_clock;
  constexpr int kOpens = 20;
  double open_ms = 0;
  for (int i = 0; i < kOpens; ++i) {
    int streams = 0;
    const auto start = clock::now();
    VexiContext* ctx = open_memory_context(source, streams);
    // Taken before the destroy, so the figure covers creating the context and opening it, not
    // tearing it down.
    open_ms += std::chrono::duration<double, std::milli>(clock::now() - start).count();
    vexi_destroy(ctx);
    if (streams <= 0) return 1;
  }
  int streams = 0;
  VexiContext* ctx = open_memory_context(source, streams);
  std::vector<uint8_t> buffer(10485760);
  PacketInfoRecord p{};
  long packets = 0;
  const auto start = clock::now();
  constexpr int kPasses = 5;
  for (int pass = 0; pass < kPasses; ++pass) {
    // The seek back is part of the measured time. The packet count adds up over the passes: a file
    // of 1000 packets is reported as 5000.
    vexi_seek_to(ctx, 0, -1, 1);
    while (vexi_read_frame(ctx, &p, buffer.data(), static_cast<int>(buffer.size())) > 0) ++packets;
  }
  const double seconds = std::chrono::duration<double>(clock::now() - start).count();
  const double audio_rate = audio_samples_per_second(ctx, buffer);
  vexi_destroy(ctx);
  std::printf("open_ms=%.3f packets=%ld packets_per_s=%.0f audio_samples_per_s=%.0f\n", open_ms / kOpens, packets,
              packets / seconds, audio_rate);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool bench_mode = argc == 3 && std::strcmp(argv[1], "--bench") == 0;
  if (argc != 2 && !bench_mode) {
    std::fprintf(stderr, "usage: vexi_engine_dump [--bench] FILE\n");
    return 2;
  }
  // The file is the last argument in both forms: argv[1] alone, argv[2] after --bench. A lone
  // --bench is taken as a file name.
  std::ifstream in(argv[argc - 1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[argc - 1]);
    return 2;
  }
  // The contexts read these bytes through a pointer to this object, so it has to outlive them;
  // both modes destroy theirs before returning.
  MemorySource source{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
  vexi_set_log_level(AV_LOG_QUIET);
  return bench_mode ? bench(source) : dump(source);
}
