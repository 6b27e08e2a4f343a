// Test helpers: a file-backed source for the engine's host-read seam that records every read
// and can be told to fail, and an engine context opened on a fixture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "native_source.h"
#include "vexi_api.h"

// A fixture's path in the fixture folder (an absolute path is taken as it is).
std::string fixture_path(const std::string& name);

struct ReadCall {
  int64_t offset;
  int size;
};

class TestSource {
 public:
  explicit TestSource(const std::string& path);
  ~TestSource();
  TestSource(const TestSource&) = delete;
  TestSource& operator=(const TestSource&) = delete;

  int64_t size() const { return size_; }
  HostSource host();

  std::vector<ReadCall> reads;
  std::vector<int> probe_modes;
  // When set, decides per read whether it fails (-1).
  std::function<bool(const ReadCall&)> fail_when;
  // When set, the count a read answers instead of the real one.
  std::function<int(const ReadCall&, int real)> answer_override;

  int reads_at(int64_t offset) const;
  int64_t bytes_read() const;

 private:
  static int read(void* user, uint8_t* destination, int64_t offset, int size);
  static void set_probe_mode(void* user, int flag);

  std::FILE* file_ = nullptr;
  int64_t size_ = 0;
};

// An engine context with its source; `open_result` is what vexi_open answered.
struct OpenedMedia {
  explicit OpenedMedia(const std::string& fixture, bool open_now = true);
  ~OpenedMedia();
  OpenedMedia(const OpenedMedia&) = delete;
  OpenedMedia& operator=(const OpenedMedia&) = delete;

  int open();
  StreamInfoRecord info(int stream);
  int first_stream_of_type(int type);

  std::unique_ptr<TestSource> source;
  VexiContext* ctx = nullptr;
  int open_result = 0;
};

// Every packet of a medium, read with a buffer of `buffer_size` bytes.
struct ReadPacket {
  PacketInfoRecord info;
  std::vector<uint8_t> data;
};
std::vector<ReadPacket> read_all_packets(VexiContext* ctx, int buffer_size = 10485760);
