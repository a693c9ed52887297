// Every build, on x86-64 and on Arm, has to arrive at the values that are pinned here. After a change that is meant to
// alter the output, take the new values from the failure messages of one build and check them against the others.

#include <cmath>
#include <span>
#include <sstream>

#include "system/integer_clip.h"

namespace nadrel {
namespace {

constexpr uint32_t kGyroscope = NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE;
constexpr uint32_t kHybrid = NADREL_MOVIE_STABILIZER_MODE_HYBRID;
constexpr uint32_t kHybrid2 = NADREL_MOVIE_STABILIZER_MODE_HYBRID2;
constexpr uint32_t kSoftgyro = NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO;
constexpr uint32_t kShift = NADREL_MOVIE_STABILIZER_MODE_SHIFT;

/// 64-bit FNV-1a.
class Digest {
 public:
  template <typename Values>
  void add(const Values& values) {
    for (const std::byte byte : std::as_bytes(std::span(values))) {
      hash_ = (hash_ ^ std::to_integer<uint64_t>(byte)) * 0x100000001B3;
    }
  }

  std::string text() const { return (std::ostringstream() << std::hex << hash_).str(); }

 private:
  uint64_t hash_ = 0xCBF29CE484222325;
};

void render(TestEngine& engine, const SourceGrid& grid, const sim::Frame& input, sim::Frame& output) {
  const nadrel_ImageDataEx source = recordOf(input), destination = recordOf(output);
  EXPECT_OK(nadrel_MovieStabilizer_render(engine, &grid.record, &destination, &source));
}

/// With separate matrices the measured motion, the grid and the picture come out ahead of the smoother, and so
/// rest on the library's own arithmetic.
std::string digestOfMeasuring(const IntegerClip& clip, EngineConfig config) {
  config.options |= NADREL_MOVIE_STABILIZER_OPTION_NO_GPU | NADREL_MOVIE_STABILIZER_OPTION_SEPARATE_MATRIX;
  config.delay = 0;
  config.configure = IntegerClip::calibrate;
  TestEngine engine(clip.camera(), config);
  EXPECT_OK(engine.start());
  SourceGrid grid(engine);
  sim::Frame output = clip.frames()[0];
  Digest digest;
  for (int frame = 0; frame < IntegerClip::kFrames; ++frame) {
    nadrel_MovieStabilizer_Matrix3x3 motion = {};
    EXPECT_OK(clip.stabilize(engine, frame));
    EXPECT_OK(nadrel_MovieStabilizer_getAlignmentMatrix3x3(engine, motion));
    EXPECT_OK(nadrel_MovieStabilizer_getRenderingSourceGrid(engine, &grid.record));
    render(engine, grid, clip.frames()[frame], output);
    digest.add(motion);
    digest.add(grid.points);
    digest.add(output.bytes);
  }
  return digest.text();
}

TEST(SameOnEveryCpu, MotionGridAndPictureAreTheSameToTheBitInEveryDetectMode) {
  const struct {
    EngineConfig config;
    const char* digest;
  } cases[] = {
      {{.mode = kGyroscope}, "90d9b9e41f62a001"},
      {{.mode = kHybrid}, "5609d849d0d5a0b0"},
      {{.mode = kHybrid2}, "5609d849d0d5a0b0"},
      {{.mode = kSoftgyro}, "c032bcd0176b6b7f"},
      {{.mode = kSoftgyro, .accuracy = NADREL_MOVIE_STABILIZER_ACCURACY_HIGH}, "30d20de681ebf182"},
      {{.mode = kShift, .accuracy = NADREL_MOVIE_STABILIZER_ACCURACY_HIGH}, "f994560224364b2c"},
  };
  const IntegerClip clip;
  for (const auto& [config, digest] : cases) {
    EXPECT_EQ(digestOfMeasuring(clip, config), digest) << "mode " << config.mode;
  }
}

struct Stabilised {
  double meanStep;  ///< How far a node moves from one frame to the next, across plus down, in pixels.
  Clip output;      ///< Rendered along the grids rounded to 1/16 pixel.
};

Stabilised stabilise(const IntegerClip& clip, uint32_t mode, uint32_t type) {
  constexpr int kDelay = 4;
  TestEngine engine(clip.camera(), {.mode = mode, .delay = kDelay, .type = type, .configure = IntegerClip::calibrate});
  EXPECT_OK(engine.start());
  SourceGrid grid(engine);
  std::vector<nadrel_MovieStabilizer_Point> previous;
  double travel = 0;
  Clip output;
  for (int frame = 0; frame < IntegerClip::kFrames; ++frame) {
    EXPECT_OK(clip.stabilize(engine, frame));
    if (frame < kDelay) continue;
    EXPECT_OK(nadrel_MovieStabilizer_getRenderingSourceGrid(engine, &grid.record));
    for (size_t node = 0; node < previous.size(); ++node) {
      travel += std::abs(grid.points[node].x - previous[node].x) + std::abs(grid.points[node].y - previous[node].y);
    }
    previous = grid.points;
    for (auto& node : grid.points) node = {std::round(node.x * 16) / 16, std::round(node.y * 16) / 16};
    render(engine, grid, clip.frames()[frame - kDelay], output.emplace_back(engine.blankOutput()));
  }
  return {travel / static_cast<double>(previous.size() * (output.size() - 1)), output};
}

// Every smoother calls the C library (sin, cos, atan2, hypot, exp, pow), whose last bit may differ between CPUs. So the
// grids are held to a tolerance, and rounded before the pictures are held to the bit. REAL_TIME takes square roots of
// tiny differences, which makes 1e-8 radians of that last bit: it has a wider tolerance and no digest. TRIAL_ERROR
// stops on a clock and cannot be repeated.
TEST(SameOnEveryCpu, EverySmootherAgreesWithinItsTolerance) {
  constexpr double kTolerance = 1e-9, kRealTimeTolerance = 2e-5;  // Pixels.
  constexpr uint32_t kMidRange = NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE;
  constexpr uint32_t kExpr = NADREL_MOVIE_STABILIZER_TYPE_EXPR;
  constexpr uint32_t kSuperStab = NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB;
  constexpr uint32_t kRealTime = NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME;
  const struct {
    uint32_t mode, type;
    double meanStep;
    const char* digest;
  } cases[] = {
      {kGyroscope, kMidRange, 3.362392453241, "f5d1a937b495e321"},
      {kGyroscope, kExpr, 2.573378771382, "bb7a0114a1f5a600"},
      {kGyroscope, kSuperStab, 3.347653661369, "f589f2753c19d05b"},
      {kGyroscope, kRealTime, 3.353247},
      {kHybrid, kMidRange, 3.316514204707, "fd163856197cda1f"},
      {kHybrid, kExpr, 2.522293015633, "839697a098115e17"},
      {kHybrid, kSuperStab, 3.306666377718, "b5916c47012c72de"},
      {kHybrid, kRealTime, 3.312430},
      {kSoftgyro, kMidRange, 3.321932974666, "1eff7102f911af2c"},
      {kSoftgyro, kExpr, 2.526346617182, "d36539b1cb40bd7f"},
      {kSoftgyro, kSuperStab, 3.306063135843, "637ccea4cf4913ca"},
      {kSoftgyro, kRealTime, 3.311716},
      {kShift, kMidRange, 3.299648565058, "efa0a43c1e8479b0"},
      {kShift, kExpr, 2.513092975055, "c41b7e7c6bb04138"},
      {kShift, kSuperStab, 3.283197450077, "9cd99feb9146064c"},
      {kShift, kRealTime, 3.286759},
  };
  const IntegerClip clip;
  const double shake = shakeOfClip(clip.frames());
  for (const auto& pinned : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << pinned.mode << ", type " << pinned.type);
    const auto [meanStep, output] = stabilise(clip, pinned.mode, pinned.type);
    Digest digest;
    for (const sim::Frame& frame : output) digest.add(frame.bytes);
    EXPECT_NEAR(meanStep, pinned.meanStep, pinned.type == kRealTime ? kRealTimeTolerance : kTolerance);
    if (pinned.digest) {
      EXPECT_EQ(digest.text(), pinned.digest);
    }
    // What is pinned has to be a steadied clip. EXPR is made for far finer shake than this.
    if (pinned.type != kExpr) {
      EXPECT_LT(shakeOfClip(output), 0.3 * shake);
    }
  }
}

}  // namespace
}  // namespace nadrel
