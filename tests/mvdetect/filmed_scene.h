// Frames of a textured scene under a known motion, and the measure of how well a motion was recovered.
#pragma once

#include <algorithm>
#include <cmath>

#include "motion/mvec8_real.h"
#include "sim/scene.h"
#include "support/test_image.h"

namespace nadrel {

inline const sim::Scene& testScene() {
  static const sim::Scene scene(7);
  return scene;
}

/// The UINT8 frame in which a point p of the unmoved frame has gone to motion(p).
inline TestImage filmScene(int32_t width, int32_t height, const nad_Mvec8Real& motion = kIdentityMvec) {
  const nad_Mvec8Real back = inverse(motion);
  TestImage image(width, height, kFormatUint8);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const Point2d source = mapPoint(back, {1.0 * x, 1.0 * y});
      image.plane().at(x, y) = static_cast<uint8_t>(testScene().luma({source.x + 300, source.y + 200}) + 0.5);
    }
  }
  return image;
}

template <typename Change>
void changePixels(TestImage& image, Change change) {
  for (int32_t y = 0; y < image->height; ++y) {
    for (int32_t x = 0; x < image->width; ++x) {
      uint8_t& pixel = image.plane().at(x, y);
      pixel = static_cast<uint8_t>(std::clamp<int32_t>(change(pixel, x, y), 0, 255));
    }
  }
}

/// How far apart two motions take the corners of a frame, at most. Infinite when either is not a number.
inline double cornerDistance(const nad_Mvec8Real& a, const nad_Mvec8Real& b, double width, double height) {
  double largest = 0;
  for (const Point2d corner : {Point2d{0, 0}, Point2d{width, 0}, Point2d{0, height}, Point2d{width, height}}) {
    const Point2d miss = mapPoint(a, corner) - mapPoint(b, corner);
    largest = std::isnan(miss.x + miss.y) ? INFINITY : std::max(largest, std::hypot(miss.x, miss.y));
  }
  return largest;
}

}  // namespace nadrel
