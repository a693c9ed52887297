// One bad stamp, sample or exposure on the simulated camera: the frames around it are flagged, and the shake is back
// within a few frames.

#include <algorithm>
#include <cmath>
#include <string>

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
      // The frame after them too: its motion starts from the last one's centre, when the rates were still NaN.
      {"five frames of NaN rates", 5,
       [&](TestEngine& engine, int frame) {
         feedGyroscope(engine, camera, engine.samplesEnd(frame - 1), engine.samplesEnd(frame), true);
         engine.skipSamples(frame);
         engine.stampFrame(frame);
       },
       6},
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

TEST(SensorFaults, GyroscopeSamplesOutOfStepCostAtMostAFewFlaggedFrames) {
  // A run from the future, or a rate beyond any gyroscope's range, costs a few flagged frames; a stale sample or a good
  // one that comes late nothing. A run of two that agreed with each other used to throw the view by tens of pixels for
  // good, and so did one of more than 128, handed over 100 a frame; one stale sample threw it by up to 4 px, and one
  // rate of 1e30 rad/s, taken for 10 rad/s, by 5 px.
  const sim::HandheldCamera camera(smallCamera());
  const int64_t period = camera.settings().samplePeriod;
  constexpr int kRunFrames = 60;
  struct Run {
    std::vector<nad_Mvec8Real> warps;  ///< Without the lens terms; identity until the delay is filled.
    std::vector<uint32_t> failures;
  };
  using Samples = std::vector<sim::SensorSample>;
  /// The samples handed over at a frame, from its good ones.
  using Fault = std::function<Samples(TestEngine&, int frame, Samples)>;
  const auto runWith = [&](uint32_t type, const Fault& fault) {
    TestEngine engine(camera, {.delay = 2, .type = type});
    EXPECT_OK(engine.start());
    Run run;
    for (int frame = 0; frame < kRunFrames; ++frame) {
      Samples samples = camera.gyroscope(engine.samplesEnd(frame - 1), engine.samplesEnd(frame));
      if (fault) samples = fault(engine, frame, samples);
      for (const auto& [x, y, z, time] : samples) EXPECT_OK(nadrel_MovieStabilizer_addGyroData(engine, x, y, z, time));
      engine.skipSamples(frame);
      engine.stampFrame(frame);
      EXPECT_OK(nadrel_MovieStabilizer_stabilize(engine, nullptr)) << frame;
      run.failures.push_back(engine.failureCode() & kTiming);
      nadrel_MovieStabilizer_Mvec warp{};
      const bool hasWarp = nadrel_MovieStabilizer_getMvec(engine, &warp) == NADREL_OK;
      run.warps.push_back(hasWarp ? toMvec(matrixFrom(warp.matrix)) : kIdentityMvec);
    }
    return run;
  };
  struct Case {
    std::string name;
    Fault fault;
    bool costsNothing;
    int frames = 1;  ///< That the fault lasts.
  };
  std::vector<Case> cases;
  for (const int count : {1, 2, 5, 100}) {
    for (const int64_t lead : {5 * kSecond, 30 * kSecond}) {
      cases.push_back({std::to_string(count) + " samples " + std::to_string(lead / kSecond) + " s ahead",
                       [=](TestEngine&, int frame, Samples samples) {
                         const int64_t start = samples.back().time + lead;
                         for (int i = 0; frame == kFaultFrame && i < count; ++i) {
                           samples.push_back({0.3, -0.2, 0.1, start + i * period});
                         }
                         return samples;
                       },
                       false});
    }
  }
  // Handed after the fault frame's samples, and before the next frames'.
  for (const int count : {129, 200, 1000}) {
    cases.push_back({std::to_string(count) + " samples 5 s ahead, 100 a frame",
                     [=](TestEngine& engine, int frame, Samples samples) {
                       const int first = (frame - kFaultFrame) * 100;
                       if (frame < kFaultFrame || first >= count) return samples;
                       Samples run;
                       for (int i = first; i < std::min(count, first + 100); ++i) {
                         run.push_back({0.3, -0.2, 0.1, engine.samplesEnd(kFaultFrame) + 5 * kSecond + i * period});
                       }
                       const auto at = frame == kFaultFrame ? samples.end() : samples.begin();
                       samples.insert(at, run.begin(), run.end());
                       return samples;
                     },
                     false, (count + 99) / 100});
  }
  for (const int back : {1, 5, 20, 100, 127}) {
    cases.push_back({"one sample " + std::to_string(back) + ".5 periods back",
                     [=](TestEngine&, int frame, Samples samples) {
                       if (frame == kFaultFrame) {
                         samples.push_back({0.3, -0.2, 0.1, samples.back().time - back * period - period / 2});
                       }
                       return samples;
                     },
                     true});
  }
  for (const int places : {2, 12}) {
    cases.push_back({"a good sample " + std::to_string(places) + " places late",
                     [=](TestEngine&, int frame, Samples samples) {
                       if (frame == kFaultFrame) {
                         std::rotate(samples.begin() + 2, samples.begin() + 3, samples.begin() + 3 + places);
                       }
                       return samples;
                     },
                     true});
  }
  // A run that begins less than a frame ahead of the good samples was kept, and the good ones after it taken for stale.
  for (const double frames : {0.5, 0.9}) {
    for (const int count : {2, 20}) {
      cases.push_back({std::to_string(count) + " samples " + std::to_string(frames).substr(0, 3) + " frames ahead",
                       [=](TestEngine&, int frame, Samples samples) {
                         const auto ahead = static_cast<int64_t>(frames * kSecond / camera.settings().frameRate);
                         const int64_t start = samples.back().time + ahead;
                         for (int i = 0; frame == kFaultFrame && i < count; ++i) {
                           samples.push_back({0.3, -0.2, 0.1, start + i * period});
                         }
                         return samples;
                       },
                       true});
    }
  }
  for (const int count : {2, 3}) {
    cases.push_back({std::to_string(count) + " good samples in a row 4 places late",
                     [=](TestEngine&, int frame, Samples samples) {
                       if (frame == kFaultFrame) {
                         std::rotate(samples.begin() + 2, samples.begin() + 2 + count, samples.begin() + 6 + 2 * count);
                       }
                       return samples;
                     },
                     true});
  }
  // Each arrival used to drop the one before it.
  cases.push_back({"a frame's samples newest first",
                   [](TestEngine&, int frame, Samples samples) {
                     if (frame == kFaultFrame) std::ranges::reverse(samples);
                     return samples;
                   },
                   true});
  cases.push_back({"a rate of 1e30 rad/s",
                   [](TestEngine&, int frame, Samples samples) {
                     if (frame == kFaultFrame) samples[5].x = 1e30;
                     return samples;
                   },
                   false});
  for (const uint32_t type : {NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB}) {
    const Run clean = runWith(type, {});
    for (const Case& test : cases) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", " << test.name);
      const Run run = runWith(type, test.fault);
      int flagged = 0;
      for (int frame = 0; frame < kRunFrames; ++frame) {
        const bool isFlagged = run.failures[frame] != 0;
        const bool isNearFault = frame >= kFaultFrame && frame < kFaultFrame + test.frames - 1 + kSettled;
        EXPECT_TRUE(isNearFault || !isFlagged) << frame;
        flagged += isFlagged;
        const double pixels = disagreement(run.warps[frame], clean.warps[frame]);
        if (test.costsNothing) {
          EXPECT_LT(pixels, 0.01) << "at frame " << frame;
        } else {
          // A frame that the fault costs must say so.
          EXPECT_TRUE(pixels < 0.5 || (isNearFault && isFlagged)) << pixels << " px off at frame " << frame;
        }
      }
      EXPECT_GE(flagged, 1);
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
