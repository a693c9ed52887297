// A scene that nearly repeats itself at the scale of a coarse pyramid layer: three strong waves, one of them level,
// with periods of 104 to 260 pixels, over a texture of 5-pixel cells that a layer reduced 16 times no longer resolves.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "support/test_image.h"

namespace nadrel {

class NearPeriodicScene {
 public:
  /// Frames up to `width` x `height` moved by up to `reach` pixels right and down.
  NearPeriodicScene(int32_t width, int32_t height, int32_t reach)
      : reach_(reach), side_(width + reach), texels_(static_cast<size_t>(side_) * (height + reach)) {
    for (int32_t y = 0; y < height + reach; ++y) {
      for (int32_t x = 0; x < side_; ++x) texels_[y * side_ + x] = static_cast<uint8_t>(luma(x, y) + 0.5);
    }
  }

  /// The frame in which the scene has moved by (dx, dy), 0 to `reach` pixels each.
  TestImage film(int32_t width, int32_t height, int32_t dx, int32_t dy) const {
    TestImage image(width, height, kFormatUint8);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = &texels_[(y - dy + reach_) * side_ + reach_ - dx];
      std::copy_n(row, width, &image.plane().at(0, y));
    }
    return image;
  }

 private:
  static double luma(double x, double y) {
    constexpr double kTurn = 2 * std::numbers::pi;
    const double waves = 40 * std::sin(kTurn * y / 104 + 0.4) + 35 * std::sin(kTurn * (x / 150 + y / 190) + 1.3) +
                         30 * std::sin(kTurn * (x / 120 - y / 260) + 2.2);
    return std::clamp(128 + waves + 40 * (texture(x, y) - 0.5), 0.0, 255.0);
  }

  /// Values of 0 to 1 at the corners of square cells, blended smoothly across each cell.
  static double texture(double x, double y) {
    constexpr double kCell = 5;
    const double u = x / kCell;
    const double v = y / kCell;
    const auto i = static_cast<int64_t>(std::floor(u));
    const auto j = static_cast<int64_t>(std::floor(v));
    const double across = smoothStep(u - i);
    const double down = smoothStep(v - j);
    const double top = corner(i, j) + (corner(i + 1, j) - corner(i, j)) * across;
    const double bottom = corner(i, j + 1) + (corner(i + 1, j + 1) - corner(i, j + 1)) * across;
    return top + (bottom - top) * down;
  }

  static double smoothStep(double t) { return t * t * (3 - 2 * t); }

  static double corner(int64_t i, int64_t j) {
    uint64_t hash = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(j) * 0xC2B2AE3D27D4EB4Fu;
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9u;
    hash ^= hash >> 32;
    return static_cast<double>(hash >> 11) / static_cast<double>(uint64_t{1} << 53);
  }

  int32_t reach_;
  int32_t side_;
  std::vector<uint8_t> texels_;
};

}  // namespace nadrel
