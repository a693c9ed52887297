// One bad stamp, sample or exposure on the simulated camera: the frames around it are flagged, and the shake is back
// within a few frames.

#include <algorithm>
#include <cmath>

#include "engine/sensor/true_motion.h"
#include "support/test_engine.h"

namespace nadrel {
namespace {

constexpr uint32_t kTiming = NADREL_MOVIE_STABILIZER_FAILURE_SENSOR_TIMING;
constexpr int kFaultFrame = 8;
constexpr int kFrames = 48;
/// Frames after the fault by which the shake must be back.
constexpr int kSettled = 4;
constexpr int64_t kSecond = 1'000'000'000;

/// What a fault does in place of a frame's samples and stamp.
using Spoil = std::function<void(TestEngine&, int frame)>;

struct FaultRun {
  Clip output;
  std::vector<uint32_t> failures;
};

FaultRun runWith(const sim::HandheldCamera& camera, const Clip& clip, int spoiledFrames, const Spoil& spoil) {
  TestEngine engine(camera, {.delay = 0});
  FaultRun run;
  EXPECT_OK(engine.start());
  for (int frame = 0; frame < std::ssize(clip); ++frame) {
    const bool isSpoiled = frame >= kFaultFrame && frame < kFaultFrame + spoiledFrames;
    if (isSpoiled) {
      spoil(engine, frame);
    } else {
      engine.feedSamples(frame);
      engine.stampFrame(frame);
    }
    EXPECT_OK(engine.process(clip, frame, run.output)) << frame;
    run.failures.push_back(engine.failureCode());
  }
  return run;
}

/// From a few frames after the last spoiled one.
double shakeAfter(const FaultRun& run, int spoiledFrames) {
  return shakeOfClip(Clip(run.output.begin() + kFaultFrame + spoiledFrames + kSettled, run.output.end()));
}

void feedGyroscope(TestEngine& engine, const sim::HandheldCamera& camera, int64_t begin, int64_t end,
                   bool isSpoiled = false) {
  for (const auto& [x, y, z, time] : camera.gyroscope(begin, end)) {
    EXPECT_OK(isSpoiled ? nadrel_MovieStabilizer_addGyroData(engine, NAN, NAN, NAN, time)
                        : nadrel_MovieStabilizer_addGyroData(engine, x, y, z, time));
  }
}

TEST(SensorFaults, TheShakeIsBackWithinAFewFramesOfABadStampSampleOrExposure) {
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, kFrames);
  const FaultRun cleanRun = runWith(camera, clip, 0, {});
  struct Fault {
    const char* name;
    int frames;
    Spoil spoil;
    int flaggedFrames;  ///< From the fault frame on.
  };
  const std::vector<Fault> faults = {
      {"a frame stamped 5 s ahead", 1,
       [&](TestEngine& engine, int frame) {
         engine.feedSamples(frame);
         EXPECT_OK(nadrel_MovieStabilizer_setExposureTime(engine, camera.settings().exposure));
         EXPECT_OK(nadrel_MovieStabilizer_addStartOfScanTimestamp(engine, camera.exposureStart(frame) + 5 * kSecond));
       },
       4},
      {"an exposure of 1 s", 1,
       [&](TestEngine& engine, int frame) {
         engine.feedSamples(frame);
         EXPECT_OK(nadrel_MovieStabilizer_setExposureTime(engine, kSecond));
         EXPECT_OK(nadrel_MovieStabilizer_addStartOfScanTimestamp(engine, camera.exposureStart(frame)));
       },
       1},
      {"an exposure of 1 s, stamped at the end of the scan", 1,
       [&](TestEngine& engine, int frame) {
         engine.feedSamples(frame);
         const sim::CameraSettings& settings = camera.settings();
         EXPECT_OK(nadrel_MovieStabilizer_setExposureTime(engine, kSecond));
         EXPECT_OK(nadrel_MovieStabilizer_addEndOfScanTimestamp(
             engine, camera.exposureStart(frame) + settings.readout + settings.exposure));
       },
       0},
      {"five frames of NaN rates", 5,
       [&](TestEngine& engine, int frame) {
         feedGyroscope(engine, camera, engine.samplesEnd(frame - 1), engine.samplesEnd(frame), true);
         engine.skipSamples(frame);
         engine.stampFrame(frame);
       },
       5},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    const FaultRun run = runWith(camera, clip, fault.frames, fault.spoil);
    const double shake = shakeAfter(run, fault.frames);
    const double clean = shakeAfter(cleanRun, fault.frames);
    EXPECT_LT(shake, 1.2 * clean) << "pixels of shake";
    for (int frame = kFaultFrame; frame < kFrames; ++frame) {
      EXPECT_EQ(run.failures[frame] & kTiming, frame < kFaultFrame + fault.flaggedFrames ? kTiming : 0) << frame;
    }
  }
}

TEST(SensorFaults, ARunOfGyroscopeSamplesFromTheFutureCostsAFewFlaggedFrames) {
  // Two such samples that agreed with each other used to stay in the ring and throw the view by tens of pixels, for
  // good; only one frame was flagged.
  const sim::HandheldCamera camera(smallCamera());
  constexpr int kRunFrames = 60;
  struct Run {
    std::vector<nad_Mvec8Real> warps;  ///< Without the lens terms; identity until the delay is filled.
    std::vector<uint32_t> failures;
  };
  const auto runWithSamplesAhead = [&](uint32_t type, int samplesAhead, int64_t lead) {
    TestEngine engine(camera, {.delay = 2, .type = type});
    EXPECT_OK(engine.start());
    Run run;
    for (int frame = 0; frame < kRunFrames; ++frame) {
      engine.feedSamples(frame);
      for (int i = 0; frame == kFaultFrame && i < samplesAhead; ++i) {
        const int64_t time = engine.samplesEnd(frame) + lead + i * camera.settings().samplePeriod;
        EXPECT_OK(nadrel_MovieStabilizer_addGyroData(engine, 0.3, -0.2, 0.1, time));
      }
      engine.stampFrame(frame);
      EXPECT_OK(nadrel_MovieStabilizer_stabilize(engine, nullptr)) << frame;
      run.failures.push_back(engine.failureCode() & kTiming);
      nadrel_MovieStabilizer_Mvec warp{};
      const bool hasWarp = nadrel_MovieStabilizer_getMvec(engine, &warp) == NADREL_OK;
      run.warps.push_back(hasWarp ? toMvec(matrixFrom(warp.matrix)) : kIdentityMvec);
    }
    return run;
  };
  for (const uint32_t type : {NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB}) {
    const Run clean = runWithSamplesAhead(type, 0, 0);
    for (const int samplesAhead : {1, 2, 5, 100}) {
      for (const int64_t lead : {5 * kSecond, 30 * kSecond}) {
        SCOPED_TRACE(testing::Message() << "type " << type << ", " << samplesAhead << " samples " << lead / kSecond
                                        << " s ahead");
        const Run run = runWithSamplesAhead(type, samplesAhead, lead);
        int flagged = 0;
        for (int frame = 0; frame < kRunFrames; ++frame) {
          const bool isFlagged = run.failures[frame] != 0;
          const bool isNearFault = frame >= kFaultFrame && frame < kFaultFrame + kSettled;
          EXPECT_TRUE(isNearFault || !isFlagged) << frame;
          flagged += isFlagged;
          // A frame that the run costs must say so.
          const double pixels = disagreement(run.warps[frame], clean.warps[frame]);
          EXPECT_TRUE(pixels < 0.5 || (isNearFault && isFlagged)) << pixels << " px off at frame " << frame;
        }
        EXPECT_GE(flagged, 1);
      }
    }
  }
}

/// The worst of the rows' mean absolute difference, in grey levels.
double worstRowDifference(const sim::Frame& a, const sim::Frame& b) {
  double worst = 0;
  for (int y = 0; y < a.height; ++y) {
    double sum = 0;
    for (int x = 0; x < a.width; ++x) sum += std::abs(a.luma()[y * a.width + x] - b.luma()[y * b.width + x]);
    worst = std::max(worst, sum / a.width);
  }
  return worst;
}

TEST(SensorFaults, RowsPastTheLastSampleContinueTheGridWithoutATear) {
  // A pan of 0.5 rad/s, whose samples for one frame stop 6 ms after its exposure centre, 4 ms short of its last row.
  const sim::HandheldCamera camera({.width = 400, .height = 240, .motion = {.panPerSecond = 28.65}});
  const Clip clip = filmClip(camera, kFrames);
  const int64_t cut = camera.exposureCentre(kFaultFrame) + 6'000'000;
  const auto accelerometer = [&](TestEngine& engine, int64_t begin, int64_t end) {
    for (const auto& [x, y, z, time] : camera.accelerometer(begin, end)) {
      EXPECT_OK(nadrel_MovieStabilizer_addAccelerometerData(engine, x, y, z, time));
    }
  };
  const FaultRun clean = runWith(camera, clip, 0, {});
  const FaultRun cutShort = runWith(camera, clip, 2, [&](TestEngine& engine, int frame) {
    const int64_t begin = frame == kFaultFrame ? engine.samplesEnd(frame - 1) : cut;
    const int64_t end = frame == kFaultFrame ? cut : engine.samplesEnd(frame);
    feedGyroscope(engine, camera, begin, end);
    accelerometer(engine, begin, end);
    engine.skipSamples(frame);
    engine.stampFrame(frame);
  });
  const double difference = worstRowDifference(cutShort.output[kFaultFrame], clean.output[kFaultFrame]);
  EXPECT_LT(difference, 1) << "grey levels in the worst row";
  EXPECT_EQ(cutShort.failures[kFaultFrame] & kTiming, kTiming);
  EXPECT_EQ(cutShort.failures[kFaultFrame + 1] & kTiming, 0u);
  EXPECT_LT(shakeAfter(cutShort, 1), 1.2 * shakeAfter(clean, 1));
}

}  // namespace
}  // namespace nadrel
