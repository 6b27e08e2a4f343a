// The RGBA picture of a context: the decoded video frame converted (and scaled) by libswscale
// into one reusable buffer that the page script reads in place.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

struct SwsContext;

class PictureOutput {
 public:
  PictureOutput() = default;
  PictureOutput(const PictureOutput&) = delete;
  PictureOutput& operator=(const PictureOutput&) = delete;
  ~PictureOutput() { release(); }

  // How the picture is scaled: fast bilinear for playback, area averaging where a large picture
  // becomes a small one (thumbnails), which fast bilinear would alias.
  enum class Scaling { kFast, kArea };

  // Converts `frame` to 8-bit RGBA at width x height (0, 0 = the frame's own size); the pointer
  // to the rows, or null when the sizes or the frame's format cannot be converted.
  const uint8_t* convert(const AVFrame& frame, int width, int height, Scaling scaling = Scaling::kFast);
  void release();

  int size() const { return size_; }
  int linesize() const { return linesize_; }

 private:
  SwsContext* scaler_ = nullptr;
  // The colour set-up applied to scaler_ (matrix, range); applied again only when it changes.
  SwsContext* configured_ = nullptr;
  int matrix_ = -1;
  int range_ = -1;
  // The shape scaler_ was made for; another shape may give a new context at the same address.
  int shape_[6] = {0, 0, -1, 0, 0, 0};
  uint8_t* buffer_ = nullptr;
  int capacity_ = 0;
  int size_ = 0;
  int linesize_ = 0;
};

// Pointer to plane `plane` of the context's decoded video frame, or null.
struct VexiContext;
const uint8_t* video_frame_plane(const VexiContext& ctx, int plane);
bool has_video_frame(const VexiContext& ctx);
