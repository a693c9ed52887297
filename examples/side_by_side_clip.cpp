/*
 * Writes a Y4M stream: a header once, then per add a FRAME line and the Y, U and V planes, each
 * row running through left and then right.
 */
#include "side_by_side_clip.h"

#include <string>

SideBySideClip::SideBySideClip(const std::filesystem::path& path, int width, int height, int frameRate) {
  // Set before open, so that a failed open throws too.
  file_.exceptions(std::ios::failbit | std::ios::badbit);
  file_.open(path, std::ios::binary);
  file_ << "YUV4MPEG2 W" << 2 * width << " H" << height << " F" << frameRate
        << ":1 Ip A1:1 C420jpeg XCOLORRANGE=FULL\n";
}

void SideBySideClip::add(const sim::Frame& left, const sim::Frame& right) {
  std::string bytes = "FRAME\n";
  const auto appendPlane = [&](size_t start, int step) {
    for (int y = 0; y < left.height / step; ++y) {
      for (const sim::Frame* frame : {&left, &right}) {
        const uint8_t* row = &frame->bytes[start + static_cast<size_t>(y) * left.width];
        for (int x = 0; x < left.width; x += step) bytes += static_cast<char>(row[x]);
      }
    }
  };
  appendPlane(0, 1);
  // U and V alternate in the source, so step 2 from offsets 0 and 1 separates them.
  appendPlane(left.lumaSize(), 2);
  appendPlane(left.lumaSize() + 1, 2);
  file_ << bytes << std::flush;
}
