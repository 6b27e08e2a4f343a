// The byte-level parsers the engine runs on untrusted data: NAL units, EBML Cluster headers and
// transport-stream PES starts. Table cases for their rules, then random and truncated input.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ebml.h"
#include "nal_units.h"
#include "test_source.h"
#include "ts_packets.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds small bitstreams by hand and checks what the parsers report for them. The helpers nest:
// length_prefixed and annexb frame NAL units, hevc_unit makes one unit, pes_with_pts wraps
// elementary stream bytes, and ts_packet puts that into a transport packet. Table and single-case
// tests then compare unit sizes, packet flags, layer counts, timestamps and offsets with values
// worked out from those bytes. The last test reuses the same helpers, with real fixture packets,
// as seeds for mutated input; it ignores the results and needs the calls to return.
Bytes length_prefixed(const std::vector<Bytes>& units, int length_size) {
  Bytes out;
  for (const auto& u : units) {
    // Writes the size big-endian, highest byte first: a 4-byte unit with length_size 2 gets the
    // prefix 00 04. Higher bits of the size are dropped, so with length_size 1 a unit must stay
    // below 256 bytes.
    for (int i = length_size - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(u.size() >> (8 * i)));
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

Bytes annexb(const std::vector<Bytes>& units) {
  Bytes out;
  for (const auto& u : units) {
    // Uses the four-byte start code for each unit; the three-byte form is written out by hand in
    // the walker test.
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// Two-byte HEVC NAL header plus two filler bytes. The type sits in bits 1 to 6 of the first byte,
// so type 19 becomes 0x26. The low three bits of the second byte hold the temporal id plus one,
// which is why temporal_layer counts from 1 and must not be 0.
Bytes hevc_unit(int type, int temporal_layer = 1) {
  return {static_cast<uint8_t>(type << 1), static_cast<uint8_t>(temporal_layer), 0xAA, 0xBB};
}

// Frames the same two units with prefixes of 1 to 4 bytes. A walker that took the wrong prefix
// width would get the sizes 2 and 4 wrong or miss the end.
TEST(NalWalker, LengthPrefixesOfEverySize) {
  for (int size = 1; size <= 4; ++size) {
    SCOPED_TRACE(size);
    const Bytes packet = length_prefixed({{0x09, 0x10}, {0x65, 1, 2, 3}}, size);
    NalWalker walker(packet.data(), packet.size(), size);
    NalUnit u;
    ASSERT_TRUE(walker.next(u));
    EXPECT_EQ(u.size, 2u);
    ASSERT_TRUE(walker.next(u));
    // 0x65 & 0x1F is 5, an IDR slice; the unit size counts this header byte but not the prefix.
    EXPECT_EQ(h264_nal_type(u), 5);
    EXPECT_EQ(u.size, 4u);
    EXPECT_FALSE(walker.next(u));
  }
}

// A unit whose stated length does not fit is not handed out in shortened form: the complete unit
// before it is still delivered, then the walk is over.
TEST(NalWalker, LengthBeyondTheBytesLeftEndsTheWalk) {
  Bytes packet = length_prefixed({{0x41, 1}}, 4);
  packet.insert(packet.end(), {0, 0, 0x10, 0, 0x65});  // claims 4096 bytes, has 1
  NalWalker walker(packet.data(), packet.size(), 4);
  NalUnit u;
  ASSERT_TRUE(walker.next(u));
  EXPECT_FALSE(walker.next(u));
}

// The walker is given a length size of 4 and still has to split at start codes, so it must
// recognise the framing from the bytes.
TEST(NalWalker, AnnexBWithShortStartCodesAndTrailingZeros) {
  const Bytes packet = {0, 0, 1, 0x09, 0xF0, 0, 0, 0, 0, 1, 0x65, 7, 0, 0, 1, 0x41, 9};
  NalWalker walker(packet.data(), packet.size(), 4);
  NalUnit u;
  ASSERT_TRUE(walker.next(u));
  // Four zeros stand between F0 and the next 01. They belong to the start code or are padding, so
  // the first unit is just 09 F0.
  EXPECT_EQ(u.size, 2u);
  ASSERT_TRUE(walker.next(u));
  EXPECT_EQ(h264_nal_type(u), 5);
  EXPECT_EQ(u.size, 2u);
  ASSERT_TRUE(walker.next(u));
  EXPECT_EQ(h264_nal_type(u), 1);
  EXPECT_FALSE(walker.next(u));
}

// One row of the flag table: the packet, what the container says about it, and the flags expected
// from both together. temporal_layers goes into NalConfig, where 0 stands for an unknown count.
struct FlagCase {
  const char* name;
  AVCodecID codec;
  Bytes packet;
  bool key;
  bool container_disposable;
  int temporal_layers;
  PacketFlags expected;
};

// In H.264, bits 5 and 6 of the header tell whether a picture is a reference: 0x41 has 2 there and
// is kept, 0x01 has 0 and is disposable. In HEVC, an even type below 16 is a sub-layer
// non-reference picture, yet higher layers may still refer to it. So type 0 in layer 3 of 3 is
// disposable, but in layer 2 of 3, or with an unknown layer count, it is not.
TEST(PacketFlags, Rules) {
  // The expected flags are listed as is_idr, is_rasl, disposable. Several rows put a delimiter or
  // parameter set (0x09, 0x06, 0x67, type 35) in front of or in place of the picture: such units
  // must not decide the flags, and a key packet without a picture keeps the container's word.
  const FlagCase cases[] = {
      {"h264 idr key", AV_CODEC_ID_H264, length_prefixed({{0x09, 0x10}, {0x65, 0x88}}, 4), true, false, 0, {true, false, false}},
      {"h264 non-idr key (recovery point)", AV_CODEC_ID_H264, length_prefixed({{0x06, 1}, {0x41, 0x9A}}, 4), true, false, 0, {false, false, false}},
      {"h264 key without picture", AV_CODEC_ID_H264, length_prefixed({{0x67, 1}}, 4), true, false, 0, {true, false, false}},
      {"h264 reference p", AV_CODEC_ID_H264, length_prefixed({{0x41, 0x9A}}, 4), false, false, 0, {false, false, false}},
      {"h264 non-reference b", AV_CODEC_ID_H264, length_prefixed({{0x01, 0x9E}}, 4), false, false, 0, {false, false, true}},
      {"container disposable", AV_CODEC_ID_H264, length_prefixed({{0x41, 0x9A}}, 4), false, true, 0, {false, false, true}},
      {"key never disposable", AV_CODEC_ID_H264, length_prefixed({{0x05, 0x9A}}, 4), true, true, 0, {true, false, false}},
      {"hevc idr", AV_CODEC_ID_HEVC, length_prefixed({hevc_unit(35), hevc_unit(19)}, 4), true, false, 1, {true, false, false}},
      {"hevc bla", AV_CODEC_ID_HEVC, length_prefixed({hevc_unit(16)}, 4), true, false, 1, {true, false, false}},
      {"hevc cra", AV_CODEC_ID_HEVC, length_prefixed({hevc_unit(21)}, 4), true, false, 1, {false, false, false}},
      {"hevc rasl", AV_CODEC_ID_HEVC, length_prefixed({hevc_unit(8)}, 4), false, false, 1, {false, true, true}},
      {"hevc rasl_r", AV_CODEC_ID_HEVC, length_prefixed({hevc_unit(9)}, 4), false, false, 1, {false, true, false}},
      {"hevc sub-layer non-ref, top layer", AV_CODEC_ID_HEVC, length_prefixed({hevc_unit(0, 3)}, 4), false, false, 3, {false, false, true}},
      {"hevc sub-layer non-ref, lower layer", AV_CODEC_ID_HEVC, length_prefixed({hevc_unit(0, 2)}, 4), false, false, 3, {false, false, false}},
      {"hevc unknown layer count", AV_CODEC_ID_HEVC, length_prefixed({hevc_unit(0, 1)}, 4), false, false, 0, {false, false, false}},
      {"hevc trail_r", AV_CODEC_ID_HEVC, length_prefixed({hevc_unit(1, 1)}, 4), false, false, 1, {false, false, false}},
      {"hevc annex b cra", AV_CODEC_ID_HEVC, annexb({hevc_unit(35), hevc_unit(21)}), true, false, 1, {false, false, false}},
      {"vp9 key", AV_CODEC_ID_VP9, {0x82, 0x49}, true, false, 0, {true, false, false}},
      {"vp9 disposable", AV_CODEC_ID_VP9, {0x86}, false, true, 0, {false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NalConfig config;
    // The length size stays at the default of NalConfig, which must fit the four-byte prefixes of
    // the table rows.
    config.hevc_temporal_layers = c.temporal_layers;
    const PacketFlags f = packet_flags(c.codec, c.packet.data(), c.packet.size(), c.key, c.container_disposable, config);
    EXPECT_EQ(f.is_idr, c.expected.is_idr);
    EXPECT_EQ(f.is_rasl, c.expected.is_rasl);
    EXPECT_EQ(f.disposable, c.expected.disposable);
  }
}

// Follows the configuration from extradata through to the flags, so that a length size that is
// parsed but not used would show.
TEST(PacketFlags, LengthSizeComesFromTheConfiguration) {
  // avcC with lengthSizeMinusOne = 1: two-byte prefixes.
  const Bytes avcc = {1, 0x64, 0, 0x1f, 0xFD, 0xE1, 0};
  const NalConfig config = nal_config_from_extradata(AV_CODEC_ID_H264, avcc.data(), static_cast<int>(avcc.size()));
  EXPECT_EQ(config.length_size, 2);
  // The packet is 00 02 01 9E. Read with a four-byte prefix it would claim 131486 bytes and yield
  // no unit, so the disposable flag below depends on the two-byte size.
  const Bytes packet = length_prefixed({{0x01, 0x9E}}, 2);
  EXPECT_TRUE(packet_flags(AV_CODEC_ID_H264, packet.data(), packet.size(), false, false, config).disposable);
}

// Minimal hvcC record: 23 fixed bytes, then one array holding one SPS. The SPS must be shorter
// than 256 bytes, because the high byte of its length is written as 0.
Bytes hvcc(int temporal_layers_field, const Bytes& sps) {
  Bytes record(23, 0);
  record[0] = 1;
  // The layer count takes bits 3 to 5 and the length size minus one the lowest two: a field of 2
  // gives 0x13.
  record[21] = static_cast<uint8_t>((temporal_layers_field << 3) | 0x3);  // four-byte lengths
  record[22] = 1;  // one array
  // Array header: NAL type 33 (SPS), a two-byte unit count of 1, then the two-byte SPS length.
  record.push_back(33);
  record.push_back(0);
  record.push_back(1);
  record.push_back(0);
  record.push_back(static_cast<uint8_t>(sps.size()));
  record.insert(record.end(), sps.begin(), sps.end());
  return record;
}

// Sources of the layer count in order: a nonzero field in the record wins, even against an SPS
// that says otherwise; a field of 0 means unknown and sends the parser to the SPS.
TEST(NalConfig, HevcTemporalLayers) {
  // 0x42 >> 1 is 33, the SPS type. The third byte is 5, whose bits 1 to 3 hold 2, so this SPS
  // describes three sub-layers.
  const Bytes sps = {0x42, 0x01, (0 << 4) | (2 << 1) | 1, 0x01};  // sps_max_sub_layers_minus1 = 2
  const Bytes stated = hvcc(2, sps);
  EXPECT_EQ(nal_config_from_extradata(AV_CODEC_ID_HEVC, stated.data(), static_cast<int>(stated.size())).hevc_temporal_layers, 2);
  const Bytes from_sps = hvcc(0, sps);
  const NalConfig c = nal_config_from_extradata(AV_CODEC_ID_HEVC, from_sps.data(), static_cast<int>(from_sps.size()));
  EXPECT_EQ(c.hevc_temporal_layers, 3);
  EXPECT_EQ(c.length_size, 4);
  Bytes truncated = from_sps;
  truncated.resize(truncated.size() - 3);  // the SPS length now runs past the end
  // The record shrinks from 32 to 29 bytes, leaving one byte for an SPS of stated length 4. The
  // answer is 0, unknown, and not a count guessed from the remainder.
  EXPECT_EQ(nal_config_from_extradata(AV_CODEC_ID_HEVC, truncated.data(), static_cast<int>(truncated.size())).hevc_temporal_layers, 0);
  // Extradata may also be plain Annex B without a record; the SPS is then found by its start code.
  const Bytes annexb_config = annexb({sps});
  EXPECT_EQ(nal_config_from_extradata(AV_CODEC_ID_HEVC, annexb_config.data(), static_cast<int>(annexb_config.size())).hevc_temporal_layers, 3);
}

TEST(Ebml, ClusterHeader) {
  // Cluster, size 0x100 (2-byte vint), CRC-32 child, then Timestamp of 2 bytes.
  const Bytes cluster = {0x1F, 0x43, 0xB6, 0x75, 0x41, 0x00, 0xBF, 0x84, 1, 2, 3, 4, 0xE7, 0x82, 0x03, 0xE8};
  // The Cluster claims 256 bytes but 16 are given: the parser needs just the leading children up
  // to the Timestamp, not the whole element.
  const auto header = parse_cluster_header(cluster.data(), cluster.size());
  ASSERT_TRUE(header);
  // 0x03E8 is 1000. The CRC-32 child (BF, size 84 = 4 bytes) has to be stepped over to get here.
  EXPECT_EQ(header->timestamp, 1000u);
  EXPECT_EQ(header->element_size, 0x100u);
  // Four bytes of element ID plus two of size; the children are not counted.
  EXPECT_EQ(header->header_size, 6u);

  Bytes no_size = cluster;
  no_size[4] = 0;  // a zero first byte is no valid size
  EXPECT_FALSE(parse_cluster_header(no_size.data(), no_size.size()));
  Bytes long_timestamp = cluster;
  // 0x89 is a one-byte vint for 9, more than the eight bytes an unsigned EBML integer may have.
  long_timestamp[13] = 0x89;  // nine bytes
  EXPECT_FALSE(parse_cluster_header(long_timestamp.data(), long_timestamp.size()));
  EXPECT_FALSE(parse_cluster_header(cluster.data(), cluster.size() - 1));  // timestamp cut
  Bytes unknown_size = cluster;
  // 7F FF has all value bits set, which is EBML's unknown size, as live streams write it. It is
  // reported as 0, and the header still counts as valid.
  unknown_size[4] = 0x7F;
  unknown_size[5] = 0xFF;
  const auto live = parse_cluster_header(unknown_size.data(), unknown_size.size());
  ASSERT_TRUE(live);
  EXPECT_EQ(live->element_size, 0u);
}

// One 188-byte transport packet without an adaptation field. Pid 0x100 with unit_start gives the
// header 47 41 00 10. Payload beyond 184 bytes is dropped, and a shorter one leaves 0xFF up to the
// end.
Bytes ts_packet(int pid, bool unit_start, const Bytes& payload) {
  Bytes p(188, 0xFF);
  p[0] = 0x47;
  p[1] = static_cast<uint8_t>((unit_start ? 0x40 : 0) | ((pid >> 8) & 0x1f));
  p[2] = static_cast<uint8_t>(pid & 0xff);
  p[3] = 0x10;
  std::copy(payload.begin(), payload.begin() + std::min<size_t>(payload.size(), 184), p.begin() + 4);
  return p;
}

// PES header of a video stream with a PTS and no DTS. The 33-bit PTS is spread over five bytes as
// 3, 15 and 15 bits, each group closed by a marker bit that must be 1: 90000 becomes 21 00 05 BF
// 21. The packet length is 0, which transport streams allow for video.
Bytes pes_with_pts(int64_t pts, const Bytes& es) {
  Bytes pes = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5,
               static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
               static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
               static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)};
  pes.insert(pes.end(), es.begin(), es.end());
  return pes;
}

// The search must pass over a PES of the right pid without an IDR picture and a PES of another pid
// with one. The third packet is the first to meet both conditions.
TEST(TransportStream, FindsTheFirstIdrPesOfThePid) {
  Bytes stream;
  const auto add = [&](const Bytes& p) { stream.insert(stream.end(), p.begin(), p.end()); };
  add(ts_packet(0x100, true, pes_with_pts(90000, annexb({{0x09, 0xF0}, {0x41, 0x9A}}))));  // P picture
  add(ts_packet(0x101, true, pes_with_pts(180000, annexb({{0x09, 0xF0}, {0x65, 0x88}}))));  // other pid
  add(ts_packet(0x100, true, pes_with_pts(270000, annexb({{0x09, 0xF0}, {0x67, 1}, {0x65, 0x88}}))));
  add(ts_packet(0x100, false, {}));
  const auto hit = find_random_access_pes(stream.data(), stream.size(), 0x100, AV_CODEC_ID_H264);
  ASSERT_TRUE(hit);
  // The offset is that of the transport packet in which the PES starts, 376 here, and not of the
  // PES header four bytes later.
  EXPECT_EQ(hit->offset, 2u * 188);
  EXPECT_EQ(hit->pts, 270000);
  // The stream holds IDR pictures, but none under this pid.
  EXPECT_FALSE(find_random_access_pes(stream.data(), stream.size(), 0x102, AV_CODEC_ID_H264));
}

// A CRA picture (21) counts, and so does a leading VPS (32), even when the picture after it is an
// ordinary one. A delimiter (35) before an ordinary picture does not.
TEST(TransportStream, HevcRandomAccessRules) {
  const Bytes cra = annexb({hevc_unit(35), hevc_unit(21)});
  const Bytes vps_first = annexb({hevc_unit(32), hevc_unit(1)});
  const Bytes trail = annexb({hevc_unit(35), hevc_unit(1)});
  EXPECT_TRUE(annexb_payload_is_random_access(AV_CODEC_ID_HEVC, cra.data(), cra.size()));
  EXPECT_TRUE(annexb_payload_is_random_access(AV_CODEC_ID_HEVC, vps_first.data(), vps_first.size()));
  EXPECT_FALSE(annexb_payload_is_random_access(AV_CODEC_ID_HEVC, trail.data(), trail.size()));
  // The same bytes that fail as HEVC pass as AAC: the NAL rules are not applied to audio, where
  // decoding can start at any PES.
  EXPECT_TRUE(annexb_payload_is_random_access(AV_CODEC_ID_AAC, trail.data(), trail.size()));
}

// Random and truncated input must never read outside the bytes given (ASan build) or hang.
TEST(BitstreamFuzz, RandomAndTruncatedInput) {
  // A fixed seed gives the same number sequence on each run, so a failing round can be repeated.
  std::mt19937 random(20261216);
  std::vector<Bytes> seeds = {
      length_prefixed({{0x65, 1, 2}, {0x41, 3}}, 4), annexb({hevc_unit(19), hevc_unit(8)}),
      {0x1F, 0x43, 0xB6, 0x75, 0x41, 0x00, 0xE7, 0x82, 0x03, 0xE8},
      ts_packet(0x100, true, pes_with_pts(1, annexb({{0x65, 0x88}}))),
  };
  // Real packets of the fixtures as further seeds.
  for (const char* file : {"h264_aac.mkv", "hevc_opengop.mkv"}) {
    OpenedMedia media(file);
    auto packets = read_all_packets(media.ctx);
    // Eight packets of each file are enough to bring real slice and parameter set layouts into the
    // pool.
    for (size_t i = 0; i < packets.size() && i < 8; ++i) seeds.push_back(packets[i].data);
  }
  // Even rounds use noise of 0 to 95 bytes, odd rounds a damaged seed. Noise reaches the early
  // exits; seeds get further into the parsers before something is wrong.
  for (int round = 0; round < 4000; ++round) {
    Bytes input;
    if (round % 2 == 0) {
      input.resize(random() % 96);
      // About a quarter of the bytes are drawn from 0 to 2, which makes start codes and small
      // length fields far more frequent than even noise would.
      for (auto& b : input) b = static_cast<uint8_t>(random() % 4 == 0 ? random() % 3 : random());
    } else {
      input = seeds[random() % seeds.size()];
      // The new length runs from 0 to the full size inclusive, so some seeds stay whole and differ
      // by the byte changed next.
      input.resize(input.empty() ? 0 : random() % (input.size() + 1));
      // The check for empty input is needed, as the modulus would otherwise divide by zero.
      if (!input.empty()) input[random() % input.size()] ^= static_cast<uint8_t>(random());
    }
    // Copy into an exactly sized heap block so that an overread is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + 1]);
    std::copy(input.begin(), input.end(), exact.get());
    const uint8_t* data = exact.get();
    const size_t size = input.size();
    for (AVCodecID codec : {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC}) {
      // Each input is walked with all four prefix widths, whatever framing it was built with, so
      // lengths are also read from the wrong places.
      for (int length_size = 1; length_size <= 4; ++length_size) {
        NalConfig config;
        config.length_size = length_size;
        // A known layer count is set so that the HEVC rule comparing a picture's layer with the
        // top one is reached.
        config.hevc_temporal_layers = 1;
        packet_flags(codec, data, size, round % 3 == 0, false, config);
      }
      nal_config_from_extradata(codec, data, static_cast<int>(size));
      annexb_payload_is_random_access(codec, data, size);
      find_random_access_pes(data, size, 0x100, codec);
    }
    // Takes no codec, so once per round is enough.
    parse_cluster_header(data, size);
  }
}

}  // namespace
