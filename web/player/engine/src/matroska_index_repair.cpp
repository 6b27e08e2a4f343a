// Matroska index repair: bisects the file for Cluster elements near the seek target and adds
// them to the stream's index; an entry is a key entry only where the Cluster's first block of
// the stream's track is a key block (a Cluster need not start with one).
#include <algorithm>

#include "ebml.h"
#include "index_repair.h"
#include "scan_window.h"

namespace {

constexpr auto kBudget = std::chrono::milliseconds(15000);
constexpr int kMaxProbes = 32;
constexpr double kCloseEnoughSeconds = 6.0;
constexpr size_t kClusterWindow = 65536;  // a Cluster header and its first blocks
constexpr size_t kBlockOverlap = 16;

struct ClusterHit {
  int64_t position;
  uint64_t timestamp;
  bool starts_with_key;  // the track's first block in it is a key block
};

// The first Cluster with a valid size and a Timestamp at or after `start`, within one probe's limit.
std::optional<ClusterHit> find_cluster(VexiContext& ctx, int64_t start, std::optional<uint64_t> track) {
  const int64_t end = std::min(ctx.file_size, start + kScanProbeLimit);
  std::vector<uint8_t> block;
  std::vector<uint8_t> window;
  int64_t pos = start;
  while (pos < end) {
    const int want = static_cast<int>(std::min<int64_t>(kScanBlockSize, end - pos));
    if (!read_raw(ctx, pos, want, block) || block.size() < 17) return std::nullopt;
    for (size_t i = 0; i + 4 <= block.size(); ++i) {
      if (block[i] != 0x1F || block[i + 1] != 0x43 || block[i + 2] != 0xB6 || block[i + 3] != 0x75) continue;
      const int64_t at = pos + static_cast<int64_t>(i);
      const uint8_t* header = block.data() + i;
      size_t available = block.size() - i;
      if (available < kClusterWindow && at + static_cast<int64_t>(available) < ctx.file_size) {
        if (!read_raw(ctx, at, static_cast<int>(kClusterWindow), window)) return std::nullopt;
        header = window.data();
        available = window.size();
      }
      const auto cluster = parse_cluster_header(header, available);
      if (!cluster) continue;
      // A known size must fit in the file; otherwise these bytes only look like a Cluster.
      if (cluster->element_size > 0 &&
          cluster->element_size > static_cast<uint64_t>(ctx.file_size - at) - cluster->header_size) {
        continue;
      }
      // Without the track number every Cluster counts as a random-access point.
      const bool key =
          !track || cluster_first_block_is_key(header, std::min(available, kClusterWindow), *track).value_or(false);
      return ClusterHit{at, cluster->timestamp, key};
    }
    if (block.size() < static_cast<size_t>(want)) return std::nullopt;  // end of the file
    pos += static_cast<int64_t>(block.size() - kBlockOverlap);
  }
  return std::nullopt;
}

}  // namespace

void repair_matroska_index(VexiContext& ctx, AVStream& st, int video_ordinal, double target) {
  if (ctx.file_size <= 0) return;
  const double tb = st.time_base.num > 0 && st.time_base.den > 0 ? av_q2d(st.time_base) : 0.001;
  const double duration =
      ctx.format->duration != AV_NOPTS_VALUE && ctx.format->duration > 0 ? static_cast<double>(ctx.format->duration) / AV_TIME_BASE : 0;
  ProbeModeScope probe_mode(ctx);
  // FFmpeg does not tell a stream's track number: it comes from the Tracks element near the start.
  std::vector<uint8_t> head;
  std::optional<uint64_t> track;
  if (read_raw(ctx, 0, kScanBlockSize, head)) track = nth_video_track_number(head.data(), head.size(), video_ordinal);
  const ScanDeadline deadline(kBudget);
  int64_t low = 0;
  int64_t high = ctx.file_size;
  for (int probe = 0; probe < kMaxProbes && low < high && !deadline.passed(); ++probe) {
    const int64_t mid = low + (high - low) / 2;
    if (mid >= ctx.file_size) break;
    const auto hit = find_cluster(ctx, mid, track);
    const double time = hit ? static_cast<double>(hit->timestamp) * tb : 0;
    if (!hit || time < -1.0 || (duration > 0 && time > 1.05 * duration)) {
      high = mid;
      continue;
    }
    av_add_index_entry(&st, hit->position, static_cast<int64_t>(hit->timestamp), 0, 0,
                       hit->starts_with_key ? AVINDEX_KEYFRAME : 0);
    if (target >= time) {
      if (target - time <= kCloseEnoughSeconds) break;
      low = hit->position + 1;
    } else {
      high = mid;
    }
  }
}
