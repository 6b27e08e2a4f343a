/*
 * Serves a fixture file from disk to the engine through host callbacks, logging each read, and
 * wraps an engine context around it. OpenedMedia builds the source, hands its callbacks and size
 * to a fresh context, and only then opens it. From there the engine's reads land in
 * TestSource::read, where a test's hooks can fail them or change the count answered.
 * read_all_packets drains a context from its current position.
 */
#include "test_source.h"

#include <gtest/gtest.h>

#include <stdexcept>

std::string fixture_path(const std::string& name) {
  return !name.empty() && name.front() == '/' ? name : std::string(VEXI_FIXTURE_DIR) + "/" + name;
}

TestSource::TestSource(const std::string& path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) throw std::runtime_error("cannot open fixture " + path);
  std::fseek(file_, 0, SEEK_END);
  size_ = std::ftell(file_);
}

TestSource::~TestSource() {
  if (file_) std::fclose(file_);
}

// The returned callbacks carry a raw pointer to this object, so it must stay at one address and
// outlive any context that reads through them.
HostSource TestSource::host() {
  HostSource h;
  h.read = &TestSource::read;
  h.set_probe_mode = &TestSource::set_probe_mode;
  h.user = this;
  return h;
}

int TestSource::reads_at(int64_t offset) const {
  int n = 0;
  for (const auto& r : reads) n += r.offset == offset ? 1 : 0;
  return n;
}

// Sums the sizes asked for, not delivered: a 4096-byte request with 100 bytes left counts as 4096.
int64_t TestSource::bytes_read() const {
  int64_t total = 0;
  for (const auto& r : reads) total += r.size;
  return total;
}

int TestSource::read(void* user, uint8_t* destination, int64_t offset, int size) {
  auto& self = *static_cast<TestSource*>(user);
  const ReadCall call{offset, size};
  // Logged before the failure hook runs, so refused reads are counted too.
  self.reads.push_back(call);
  if (self.fail_when && self.fail_when(call)) return -1;
  int real = 0;
  if (offset < self.size_) {
    std::fseek(self.file_, static_cast<long>(offset), SEEK_SET);
    real = static_cast<int>(std::fread(destination, 1, static_cast<size_t>(size), self.file_));
  }
  return self.answer_override ? self.answer_override(call, real) : real;
}

void TestSource::set_probe_mode(void* user, int flag) { static_cast<TestSource*>(user)->probe_modes.push_back(flag); }

OpenedMedia::OpenedMedia(const std::string& fixture, bool open_now)
    : source(std::make_unique<TestSource>(fixture_path(fixture))) {
  ctx = vexi_create();
  if (!ctx) throw std::runtime_error("vexi_create failed");
  const HostSource host = source->host();
  vexi_native_set_source(ctx, &host);
  const auto size = static_cast<uint64_t>(source->size());
  vexi_set_file_size(ctx, static_cast<uint32_t>(size & 0xffffffffu), static_cast<uint32_t>(size >> 32));
  if (open_now) open_result = open();
}

// The body runs before the members are destroyed, so the context goes while its source still
// exists.
OpenedMedia::~OpenedMedia() { vexi_destroy(ctx); }

int OpenedMedia::open() { return open_result = vexi_open(ctx); }

StreamInfoRecord OpenedMedia::info(int stream) {
  StreamInfoRecord record{};
  EXPECT_EQ(vexi_get_stream_info(ctx, stream, &record), 0) << "stream " << stream;
  return record;
}

int OpenedMedia::first_stream_of_type(int type) {
  for (int i = 0; i < vexi_get_stream_count(ctx); ++i) {
    if (info(i).type == type) return i;
  }
  return -1;
}

std::vector<ReadPacket> read_all_packets(VexiContext* ctx, int buffer_size) {
  std::vector<ReadPacket> packets;
  std::vector<uint8_t> buffer(static_cast<size_t>(buffer_size));
  for (;;) {
    PacketInfoRecord info{};
    const int n = vexi_read_frame(ctx, &info, buffer.data(), buffer_size);
    // Zero is the normal end; a negative answer fails the test but still returns the packets read
    // so far.
    if (n <= 0) {
      EXPECT_EQ(n, 0) << "read_frame failed";
      break;
    }
    packets.push_back({info, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)});
  }
  return packets;
}
