#pragma once

#include <array>

#include "sim/frame.h"

namespace sim {

/// The root mean square distance of a path from its own mean over 15 frames: what is left once a steady pan is taken
/// out. At 30 frames a second that counts everything from about 2 Hz up. Throws for fewer than 15 points.
double shakeOf(const std::vector<Point>& path);

/// Measures the shake of a clip from its pixels alone, by following how the picture moves past five windows: one in the
/// middle and one in each quarter, so that roll and wobble count too. Follows up to a twentieth of the width a frame.
/// A pan reads as shake of up to 2% of its step per frame, as perspective stretches the picture inside a window.
class ShakeMeter {
 public:
  static constexpr size_t kWindows = 5;

  void add(LumaView luma);

  /// In pixels, over all windows.
  double shake() const;
  /// How far the picture had moved at each frame, past the middle window.
  const std::vector<Point>& centrePath() const { return paths_[0]; }

 private:
  struct Level {
    int width;
    int height;
    std::vector<uint8_t> samples;

    double at(int x, int y) const;
    double at(Point position) const;
    Level halved() const;
  };

  static Point search(const Level& before, const Level& after, Point centre);
  static Point refine(const Level& before, const Level& after, Point centre, Point shift);

  std::vector<Level> previous_;  ///< A pyramid, finest first.
  std::array<std::vector<Point>, kWindows> paths_;
};

}  // namespace sim
