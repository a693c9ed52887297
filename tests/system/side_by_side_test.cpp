// Stabilisers share nothing: two that run at once, each on a thread and a clip of its own, give what they give alone.

#include <barrier>
#include <thread>

#include "system/grid_host.h"

namespace nadrel {
namespace {

constexpr int kFrames = 16;

std::array<sim::HandheldCamera, 2> twoCameras() {
  return {
      sim::HandheldCamera(smallCamera()),
      sim::HandheldCamera({.width = 320, .height = 240, .motion = {.tremor = 0.5, .panPerSecond = -8}}, sim::Scene(2))};
}

/// Calls run(side, beforeFrame) for each side alone, then for both at once, with their frames kept in step.
template <typename Run>
void expectTheSameTogetherAsAlone(Run run) {
  const std::array alone = {run(0, [](int) {}), run(1, [](int) {})};
  ASSERT_FALSE(alone[0] == alone[1]);

  std::barrier step(2);
  const auto runInStep = [&](int side) {
    EXPECT_TRUE(run(side, [&](int) { step.arrive_and_wait(); }) == alone[side]) << "side " << side;
    step.arrive_and_drop();  // So that a side that has failed early does not hold the other up.
  };
  const std::jthread other(runInStep, 1);
  runInStep(0);
}

TEST(SideBySide, TwoEnginesRenderWhatEachRendersAlone) {
  const std::array cameras = twoCameras();
  const std::array clips = {filmClip(cameras[0], kFrames), filmClip(cameras[1], kFrames)};
  const std::pair<uint32_t, uint32_t> modesAndTypes[] = {
      {NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE, NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME},
      {NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO, NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME},
      {NADREL_MOVIE_STABILIZER_MODE_HYBRID, NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE},
      {NADREL_MOVIE_STABILIZER_MODE_SHIFT, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB},
  };
  for (const auto& modeAndType : modesAndTypes) {
    SCOPED_TRACE(testing::PrintToString(modeAndType));
    expectTheSameTogetherAsAlone([&](int side, const std::function<void(int)>& beforeFrame) {
      // Different delays, so that the two solvers' problems differ in size too.
      TestEngine engine(cameras[side],
                        {.mode = modeAndType.first, .delay = 3 + 2 * side, .type = modeAndType.second, .workers = 2});
      std::vector<std::vector<uint8_t>> pictures;
      for (sim::Frame& frame : engine.run(clips[side], beforeFrame)) pictures.push_back(std::move(frame.bytes));
      return pictures;
    });
  }
}

TEST(SideBySide, TwoHostsGetTheGridsThatEachGetsAlone) {
  const std::array cameras = twoCameras();
  const std::array clips = {filmClip(cameras[0], kFrames), filmClip(cameras[1], kFrames)};
  for (const bool hasSensors : {true, false}) {  // Without them the wrapper picks REAL_TIME.
    SCOPED_TRACE(hasSensors);
    expectTheSameTogetherAsAlone([&](int side, const std::function<void(int)>& beforeFrame) {
      GridHost host({&cameras[side], 1}, {.delay = 3 + 2 * side, .hasSensors = hasSensors});
      std::vector<double> coordinates;
      for (int frame = 0; frame < kFrames; ++frame) {
        beforeFrame(frame);
        EXPECT_OK(host.process(frame, clips[side][frame]));
        for (const auto [x, y] : host.grid()) coordinates.insert(coordinates.end(), {x, y});
      }
      return coordinates;
    });
  }
}

}  // namespace
}  // namespace nadrel
