// A long recording in grid mode: lap after lap of pans, zooms, lens switches and sensor drop-outs. The tremor never
// repeats, and the pans keep turning the same way.
//
// NADREL_LONG_RUN_FRAMES sets its length, which is rounded up to whole laps; 100000 is nearly an hour of video.

#include <cmath>
#include <numbers>

#include "sim/shake_meter.h"
#include "system/grid_host.h"
#include "system/heap_watch.h"

namespace nadrel {
namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kFrameRate = 30;
constexpr double kTeleZoom = 2;  ///< From this total zoom on, the frames come from the second lens.

struct Shot {
  const char* name;
  int frames;
  double zoomAtEnd;
  double panDegrees = 0;
  int dropOutFrames = 0;  ///< At its start, without a sample of any sensor.
  double mostShakeLeft;   ///< As a share of the shake in the source.
};

// The wrapper's smoother holds the middle of a still shot to about 0.01. It follows most of the roll, and that is what
// the corners have left. Without samples there is nothing to correct with, but the shake must not grow much either.
constexpr std::array<Shot, 8> kLap = {{
    {.name = "hold", .frames = 90, .zoomAtEnd = 1, .mostShakeLeft = 0.2},
    {.name = "pan", .frames = 90, .zoomAtEnd = 1, .panDegrees = 25, .mostShakeLeft = 0.5},
    {.name = "zoom in", .frames = 90, .zoomAtEnd = 4.5, .mostShakeLeft = 0.5},
    {.name = "hold at high zoom", .frames = 90, .zoomAtEnd = 4.5, .mostShakeLeft = 0.12},
    {.name = "short drop-out", .frames = 30, .zoomAtEnd = 4.5, .dropOutFrames = 3, .mostShakeLeft = 0.3},
    {.name = "zoom out in a pan", .frames = 90, .zoomAtEnd = 1, .panDegrees = 12, .mostShakeLeft = 0.7},
    {.name = "long drop-out",
     .frames = 60,
     .zoomAtEnd = 1,
     .panDegrees = 10,
     .dropOutFrames = 45,
     .mostShakeLeft = 1.2},
    {.name = "recovery", .frames = 60, .zoomAtEnd = 1, .mostShakeLeft = 0.25},
}};

using ShotFigures = std::array<double, kLap.size()>;

constexpr int kLapFrames = [] {
  int frames = 0;
  for (const Shot& shot : kLap) frames += shot.frames;
  return frames;
}();

/// What the script says about one moment.
struct Moment {
  double heading = 0;  ///< Degrees.
  double zoom = 1;
  bool hasSamples = true;
};

Moment momentAt(double frame) {
  Moment moment;
  const double laps = std::floor(std::max(frame, 0.0) / kLapFrames);
  for (const Shot& shot : kLap) moment.heading += laps * shot.panDegrees;

  double intoShot = std::max(frame, 0.0) - laps * kLapFrames;
  for (const Shot& shot : kLap) {
    const double progress = std::min(intoShot / shot.frames, 1.0);
    const double eased = progress * progress * (3 - 2 * progress);
    moment.heading += eased * shot.panDegrees;
    moment.zoom += eased * (shot.zoomAtEnd - moment.zoom);
    moment.hasSamples = intoShot >= shot.dropOutFrames;
    if (intoShot < shot.frames) break;
    intoShot -= shot.frames;
  }
  return moment;
}

/// The service crops to whole steps of the zoom itself, and leaves the rest to the grid.
Framing framingAt(int frame) {
  const double zoom = momentAt(frame).zoom;
  const int lens = zoom < kTeleZoom ? 0 : 1;
  const double ofLens = lens == 0 ? zoom : zoom / kTeleZoom;
  return {lens, std::floor(ofLens * 4) / 4, zoom};
}

bool losesSample(int64_t time) {
  return !momentAt(static_cast<double>(time - sim::HandheldCamera::kStartTime) * 1e-9 * kFrameRate).hasSamples;
}

/// A wide lens that distorts and a long one with OIS, in one hand.
std::array<sim::HandheldCamera, 2> twoLenses() {
  sim::CameraSettings wide = {.width = kWidth, .height = kHeight, .frameRate = kFrameRate};
  wide.motion = {.tremor = 0.2, .extra = [](double seconds) {
                   return sim::Vector3{0, momentAt(seconds * kFrameRate).heading, 0};
                 }};
  sim::CameraSettings tele = wide;
  tele.viewAngle = std::atan(std::tan(wide.viewAngle * std::numbers::pi / 360) / kTeleZoom) * 360 / std::numbers::pi;
  tele.oisShare = 0.5;
  wide.distortion = 0.05;
  return {sim::HandheldCamera(wide), sim::HandheldCamera(tele)};
}

/// Follows where in the world the output truly looks: at its middle, and at two corners so that roll and wobble count.
class Judge {
 public:
  explicit Judge(std::span<const sim::HandheldCamera> lenses) : lenses_(lenses) {
    for (Path& path : stabilised_) path.resize(kLapFrames);
  }

  void add(int frame, std::span<const nadrel_VideoStabilizer_Point> grid) {
    constexpr double kHalfClip = GridHost::kClipPercent / 200.0;
    for (size_t probe = 0; probe < stabilised_.size(); ++probe) {
      const auto [x, y] = grid[probe * (grid.size() / 2)];
      const double side = kHalfClip * (static_cast<double>(probe) - 1);
      stabilised_[probe][frame % kLapFrames] = offsetFromScript(frame, {x, y}, {side * kWidth, side * kHeight});
    }
    unstabilised_[frame % kLapFrames] = offsetFromScript(frame, {kWidth / 2.0, kHeight / 2.0}, {0, 0});
  }

  /// For each shot of the lap that has just been completed, the worst of the three places.
  ShotFigures shakeLeft() const {
    ShotFigures shares{};
    int start = 0;
    for (size_t shot = 0; shot < kLap.size(); start += kLap[shot++].frames) {
      const auto shakeOf = [&](const Path& path) {
        return sim::shakeOf({path.begin() + start, path.begin() + start + kLap[shot].frames});
      };
      for (const Path& path : stabilised_)
        shares[shot] = std::max(shares[shot], shakeOf(path) / shakeOf(unstabilised_));
    }
    return shares;
  }

 private:
  using Path = std::vector<sim::Point>;

  /// In radians, between where a pixel of the source looks and where a steady, ideal camera that followed the script
  /// would look at `inOutput`, which is measured from the middle.
  sim::Point offsetFromScript(int frame, sim::Point pixel, sim::Point inOutput) const {
    const Framing framing = framingAt(frame);
    const sim::HandheldCamera& lens = lenses_[framing.lens];
    // The pre-zoom is a crop of the sensor's picture, so its rows span only a part of the readout.
    const auto uncropped = [&](double position, int size) {
      return std::lerp((size - 1) / 2.0, position, 1 / framing.preZoom);
    };
    const sim::Point texel = lens.sceneAt(frame, {uncropped(pixel.x, kWidth), uncropped(pixel.y, kHeight)});
    const double focalLength = lenses_[0].focalLength() * framing.totalZoom;
    const double bearing = momentAt(frame).heading * std::numbers::pi / 180 + std::atan2(inOutput.x, focalLength);
    return {std::remainder(texel.x / lens.focalLength() - bearing, 2 * std::numbers::pi),
            texel.y / lens.focalLength() - inOutput.y / std::hypot(inOutput.x, focalLength)};
  }

  std::span<const sim::HandheldCamera> lenses_;
  std::array<Path, 3> stabilised_;
  Path unstabilised_ = Path(kLapFrames);
};

/// Not-a-number is outside.
testing::AssertionResult liesInsideTheInput(std::span<const nadrel_VideoStabilizer_Point> grid) {
  for (const auto [x, y] : grid) {
    if (!(x >= 0 && x <= kWidth - 1 && y >= 0 && y <= kHeight - 1))
      return testing::AssertionFailure() << x << ", " << y;
  }
  return testing::AssertionSuccess();
}

struct LapRecord {
  ShotFigures shakeLeft;
  HeapUse heap;
};

int lapsToRun() {
  constexpr int kLeastLaps = 6;
  const char* frames = std::getenv("NADREL_LONG_RUN_FRAMES");
  return std::max(kLeastLaps, frames ? (std::atoi(frames) + kLapFrames - 1) / kLapFrames : 0);
}

void record(std::span<LapRecord> laps) {
  const std::array lenses = twoLenses();
  const sim::Frame image(kWidth, kHeight);  // No pixel is read.
  Judge judge(lenses);
  const GridHostConfig config = {.losesSample = losesSample};
  const HeapWatch watch;
  GridHost host(lenses, config);

  for (int frame = 0; frame < std::ssize(laps) * kLapFrames + config.delay; ++frame) {
    ASSERT_OK(host.process(frame, image, framingAt(frame))) << "frame " << frame;
    const int finished = frame - config.delay;
    if (finished < 0) continue;
    ASSERT_TRUE(liesInsideTheInput(host.grid())) << "frame " << finished;
    judge.add(finished, host.grid());
    if ((finished + 1) % kLapFrames == 0) laps[finished / kLapFrames] = {judge.shakeLeft(), watch.use()};
  }
}

double meanShakeLeft(std::span<const LapRecord> laps, size_t shot) {
  double sum = 0;
  for (const LapRecord& lap : laps) sum += lap.shakeLeft[shot];
  return sum / static_cast<double>(laps.size());
}

TEST(LongRun, StaysSteadyInsideTheInputAndWithinItsMemory) {
  std::vector<LapRecord> records(lapsToRun());
  ASSERT_NO_FATAL_FAILURE(record(records));
  const std::span<const LapRecord> laps = records;

  const HeapUse first = laps.front().heap, last = laps.back().heap;
  std::printf("%zu frames. After the first lap and the last: work buffer %zu and %zu bytes, system %zu and %zu\n",
              laps.size() * kLapFrames, first.workBufferReach, last.workBufferReach, first.systemBytes,
              last.systemBytes);
  EXPECT_GT(first.workBufferReach, 0u);
  EXPECT_EQ(last.workBufferReach, first.workBufferReach);
  EXPECT_EQ(last.systemBytes, first.systemBytes);

  const size_t part = std::max<size_t>(3, laps.size() / 10);
  const double scatter = 0.15 / std::sqrt(part);  // Of a mean over that many laps, each with another stretch of tremor.
  for (size_t shot = 0; shot < kLap.size(); ++shot) {
    const double early = meanShakeLeft(laps.first(part), shot), late = meanShakeLeft(laps.last(part), shot);
    double worst = 0;
    for (const LapRecord& lap : laps) worst = std::max(worst, lap.shakeLeft[shot]);
    std::printf("%-24s shake left: %.3f early, %.3f late, %.3f at worst\n", kLap[shot].name, early, late, worst);
    EXPECT_LT(worst, kLap[shot].mostShakeLeft) << kLap[shot].name;
    EXPECT_LT(late, early + scatter) << kLap[shot].name;
  }
}

}  // namespace
}  // namespace nadrel
