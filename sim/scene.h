#pragma once

#include <array>
#include <functional>

#include "sim/frame.h"

namespace sim {

/// An endless procedural texture, smooth at the scale of one texel so that it can be sampled anywhere.
/// Built with integer arithmetic, so a seed gives the same texels on every machine.
class Scene {
 public:
  /// Coloured panels of many sizes: rich in corners at every level of a pyramid. Repeats every 1024 texels.
  explicit Scene(uint32_t seed = 1);

  /// Dark upright bars on a light ground, 8 texels wide and `spacing` apart, for judging straightness.
  static Scene uprightBars(int spacing = 64);

  /// The luma at a position in texels, 0 to 255.
  double luma(Point position) const { return sample(planes_[0], position); }

  /// Films the scene. `toScene` maps a pixel's centre (0, 0 is the top left pixel) to texels. It must be smooth along a
  /// row, as it is evaluated only every few pixels.
  Frame render(int width, int height, const std::function<Point(Point)>& toScene) const;

 private:
  using Plane = std::vector<uint8_t>;
  using Colour = std::array<uint8_t, 3>;

  explicit Scene(Colour ground);
  void paint(int left, int top, int width, int height, Colour colour);
  void soften();
  static double sample(const Plane& plane, Point position);

  std::array<Plane, 3> planes_;  ///< Y, Cb, Cr.
};

}  // namespace sim
