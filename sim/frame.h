#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct Point {
  double x;
  double y;
};

/// Read-only 8-bit samples.
struct LumaView {
  const uint8_t* data;
  int width;
  int height;
  ptrdiff_t pitch;

  uint8_t at(int x, int y) const { return data[y * pitch + x]; }
};

/// An NV12 image of even size without padding: the luma plane, then rows of Cb, Cr pairs. Both pitches are `width`.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;

  Frame() = default;
  Frame(int frameWidth, int frameHeight) : width(frameWidth), height(frameHeight), bytes(lumaSize() * 3 / 2) {}

  size_t lumaSize() const { return static_cast<size_t>(width) * height; }
  uint8_t* luma() { return bytes.data(); }
  uint8_t* chroma() { return bytes.data() + lumaSize(); }
  const uint8_t* luma() const { return bytes.data(); }
  const uint8_t* chroma() const { return bytes.data() + lumaSize(); }
  LumaView lumaView() const { return {luma(), width, height, width}; }
};

}  // namespace sim
