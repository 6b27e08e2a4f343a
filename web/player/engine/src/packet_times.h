// Packet times in seconds by the stream's time base.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

struct PacketTimes {
  double pts = 0;
  double dts = 0;
  double duration = 0;
};

// pts = presentation timestamp, else decoding timestamp, else 0; dts = decoding timestamp, else
// pts; duration = the packet's when positive, else one frame at the average rate, else 0.
PacketTimes packet_times(const AVStream& st, const AVPacket& pkt);
