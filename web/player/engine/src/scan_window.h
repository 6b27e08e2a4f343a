// Forward reads of raw file bytes for the index repairs: blocks read straight from the host
// source (the demuxer's I/O position is not moved), bounded per probe.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine_context.h"

inline constexpr int kScanBlockSize = 262144;
inline constexpr int64_t kScanProbeLimit = 16777215;

// Wall-clock budget of one repair.
class ScanDeadline {
 public:
  explicit ScanDeadline(std::chrono::milliseconds budget) : end_(std::chrono::steady_clock::now() + budget) {}
  bool passed() const { return std::chrono::steady_clock::now() >= end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

// Raises the source's probe mode for its lifetime.
class ProbeModeScope {
 public:
  explicit ProbeModeScope(VexiContext& ctx);
  ~ProbeModeScope();
  ProbeModeScope(const ProbeModeScope&) = delete;
  ProbeModeScope& operator=(const ProbeModeScope&) = delete;

 private:
  VexiContext& ctx_;
};

// Reads `size` bytes at `offset` into `out` (resized to what was read); false on a failed read.
bool read_raw(VexiContext& ctx, int64_t offset, int size, std::vector<uint8_t>& out);
