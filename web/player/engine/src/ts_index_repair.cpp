// Transport-stream index repair: bisects the file for PES packets of the reference stream that
// start a random-access picture and adds them to its index, then refines forward.
#include <algorithm>

#include "index_repair.h"
#include "scan_window.h"
#include "ts_packets.h"

namespace {

constexpr auto kBudget = std::chrono::milliseconds(4000);
constexpr int kMaxProbes = 24;
constexpr int kRefineSteps = 4;
constexpr double kCloseEnoughSeconds = 2.5;
constexpr int64_t kTsPacket = 188;

struct PesHit {
  int64_t position;
  int64_t pts;
};

// Returns the first qualifying PES at or after `start`, with its position as a file offset; the
// search ends kScanProbeLimit bytes on or at the file's end.
std::optional<PesHit> find_pes(VexiContext& ctx, const AVStream& st, int64_t start) {
  const int64_t end = std::min(ctx.file_size, start + kScanProbeLimit);
  std::vector<uint8_t> block;
  int64_t pos = start;
  while (pos < end) {
    const int want = static_cast<int>(std::min<int64_t>(kScanBlockSize, end - pos));
    if (!read_raw(ctx, pos, want, block) || block.size() < 3 * kTsPacket) return std::nullopt;
    const auto hit = find_random_access_pes(block.data(), block.size(), st.id, st.codecpar->codec_id);
    if (hit) return PesHit{pos + static_cast<int64_t>(hit->offset), hit->pts};
    // The second test is needed for the loop to end: the step back below would otherwise read the
    // last stretch again and again.
    if (block.size() < static_cast<size_t>(want) || pos + want >= end) return std::nullopt;
    // Overlap so that a PES start with its gathered payload near the block's end is seen whole.
    pos += static_cast<int64_t>(block.size()) - 64 * kTsPacket;
  }
  return std::nullopt;
}

}  // namespace

void repair_transport_stream_index(VexiContext& ctx, AVStream& st, double target) {
  // `st.id` is used as the packet identifier, a 13-bit number, hence the upper bound of 8191.
  if (ctx.file_size <= 0 || st.id < 1 || st.id > 8191) return;
  const double tb = st.time_base.num > 0 && st.time_base.den > 0 ? av_q2d(st.time_base) : 1.0 / 90000;
  const double start_time = st.start_time != AV_NOPTS_VALUE ? static_cast<double>(st.start_time) * tb : 0;
  const double duration =
      ctx.format->duration != AV_NOPTS_VALUE && ctx.format->duration > 0 ? static_cast<double>(ctx.format->duration) / AV_TIME_BASE : 0;
  // Rejects timestamps that don't fit the medium: with a start of 10 s and a duration of 100 s,
  // times from 9 s to 115 s pass. With an unknown duration only the lower bound holds.
  const auto usable = [&](double time) {
    return time >= start_time - 1.0 && !(duration > 0 && time > 1.05 * duration + start_time);
  };
  ProbeModeScope probe_mode(ctx);
  const ScanDeadline deadline(kBudget);
  int64_t low = 0;
  int64_t high = ctx.file_size;
  int64_t best = -1;
  // Bisects byte positions, assuming that time grows with position. `best` is the furthest hit at
  // or before the target. A probe without a usable hit counts as too late and moves the search to
  // the lower half.
  for (int probe = 0; probe < kMaxProbes && low < high && !deadline.passed(); ++probe) {
    const int64_t mid = low + (high - low) / 2;
    const auto hit = find_pes(ctx, st, mid);
    const double time = hit ? static_cast<double>(hit->pts) * tb : 0;
    if (!hit || !usable(time)) {
      high = mid;
      continue;
    }
    // Hits past the target are added too. The pts goes in unconverted, in the stream's time base.
    av_add_index_entry(&st, hit->position, hit->pts, 0, 0, AVINDEX_KEYFRAME);
    if (target >= time) {
      best = std::max(best, hit->position);
      if (target - time <= kCloseEnoughSeconds) break;
      low = hit->position + 1;
    } else {
      // Down to `mid` and not to the hit: the hit is the first one found from `mid` on, so an
      // earlier picture has to start before `mid`.
      high = mid;
    }
  }
  // Walks from `best` to the following random-access pictures until one lies past the target.
  // Starting one packet later keeps the same PES from being found again.
  for (int step = 0; best >= 0 && step < kRefineSteps && !deadline.passed(); ++step) {
    const auto next = find_pes(ctx, st, best + kTsPacket);
    if (!next || next->position <= best) break;
    const double time = static_cast<double>(next->pts) * tb;
    if (time > target || !usable(time)) break;
    av_add_index_entry(&st, next->position, next->pts, 0, 0, AVINDEX_KEYFRAME);
    best = next->position;
  }
}
