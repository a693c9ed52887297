// Samples on their way into the engine: what is refused, and how a frame reports what it lost.

#include <algorithm>
#include <cmath>

#include "engine/api/state.h"
#include "engine/sensor/true_motion.h"
#include "support/test_engine.h"

namespace nadrel {
namespace {

using Handle = nadrel_MovieStabilizer*;
using Bank = nadrel_MovieStabilizer_SensorBank;

constexpr uint32_t kTiming = NADREL_MOVIE_STABILIZER_FAILURE_SENSOR_TIMING;

TEST(SensorInput, RefusesSamplesThatAreNotFiniteInTheAxesThatAreRead) {
  const sim::HandheldCamera camera(smallCamera());
  TestEngine engine(camera);
  ASSERT_OK(engine.start());
  struct Case {
    const char* name;
    uint32_t oisMode;
    std::function<nad_Result(Handle)> add;
    SampleQueue& (*queue)(Bank&);
    std::optional<Vector3> stored;
  };
  const auto gyroscope = [](Bank& bank) -> SampleQueue& { return bank.gyroscope; };
  const auto accelerometer = [](Bank& bank) -> SampleQueue& { return bank.accelerometer; };
  const auto hall = [](Bank& bank) -> SampleQueue& { return bank.hall[0]; };
  constexpr uint32_t kShift = NADREL_MOVIE_STABILIZER_OIS_LENS_SHIFT, kRoll = NADREL_MOVIE_STABILIZER_OIS_SHIFT_ROLL;
  const Case cases[] = {
      {"a NaN rate", kShift, [](Handle e) { return nadrel_MovieStabilizer_addGyroData(e, 0.1, NAN, 0.3, 1); },
       gyroscope, std::nullopt},
      {"an infinite rate", kShift, [](Handle e) { return nadrel_MovieStabilizer_addGyroData(e, INFINITY, 0, 0, 1); },
       gyroscope, std::nullopt},
      {"a fast rate", kShift, [](Handle e) { return nadrel_MovieStabilizer_addGyroData(e, 12.5, 0, -0.5, 1); },
       gyroscope, Vector3{10, 0, -0.5}},
      {"a rate at a gyroscope's full scale", kShift,
       [](Handle e) { return nadrel_MovieStabilizer_addGyroData(e, 0, -69.8, 0, 1); }, gyroscope, Vector3{0, -10, 0}},
      // A single one used to be taken for a turn at 10 rad/s, and left the view off by pixels for good.
      {"a rate beyond any gyroscope's range", kShift,
       [](Handle e) { return nadrel_MovieStabilizer_addGyroData(e, 0, 0, 1e30, 1); }, gyroscope, std::nullopt},
      {"a NaN force", kShift, [](Handle e) { return nadrel_MovieStabilizer_addAccelerometerData(e, NAN, 0, 0, 1); },
       accelerometer, std::nullopt},
      {"a NaN z of a shift", kShift, [](Handle e) { return nadrel_MovieStabilizer_addHallData(e, 1, 2, NAN, 1); }, hall,
       Vector3{1, 2, 0}},
      {"a NaN y of a shift", kShift, [](Handle e) { return nadrel_MovieStabilizer_addHallData(e, 1, NAN, 0, 1); }, hall,
       std::nullopt},
      {"a NaN z of a roll", kRoll, [](Handle e) { return nadrel_MovieStabilizer_addHallData(e, 1, 2, NAN, 1); }, hall,
       std::nullopt},
  };
  SensorBanks& sensors = engine->state->sensors;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_OK(nadrel_MovieStabilizer_setOisMode(engine, test.oisMode));
    ASSERT_OK(test.add(engine));
    SampleQueue& queue = test.queue(sensors.banks[sensors.writeBank]);
    EXPECT_EQ(queue.hasLostSamples(), !test.stored);
    std::vector<Vector3> stored;
    EXPECT_OK(queue.drain([&](const Vector3& value, int64_t) {
      stored.push_back(value);
      return NADREL_OK;
    }));
    EXPECT_EQ(stored, test.stored ? std::vector{*test.stored} : std::vector<Vector3>{});
    EXPECT_FALSE(queue.hasLostSamples()) << "after the drain";
  }
}

TEST(SensorInput, AFastGyroscopeIsThinnedAndEveryFrameReportsTheSamplesThatItLost) {
  // At 30 frames a second a gyroscope of 4 kHz gives 133 samples a frame, 5 more than are kept between two frames, and
  // one of 8 kHz 267: neighbours are merged to fit, and each frame sees what a 1 kHz gyroscope shows. One of 2 kHz
  // gives 67. A sample thread that runs ahead hands its lead at the first frame, of which the newest 128 are kept, as
  // samples 2 ms apart are not thinned further: the frames in the lead lose their samples, and say so. The newest 128
  // used to be kept at any rate, so that at 4 kHz every frame lost samples.
  struct Case {
    int64_t samplePeriod;
    int64_t lead;
  };
  constexpr int kFrames = 40;
  const auto runWith = [](const Case& test, const std::function<void(int frame, TestEngine&)>& check) {
    sim::CameraSettings settings = smallCamera();
    settings.samplePeriod = test.samplePeriod;
    const sim::HandheldCamera camera(settings);
    const Clip clip = filmClip(camera, kFrames);
    TestEngine engine(camera, {.delay = 0});
    EXPECT_OK(engine.start());
    std::vector<nad_Mvec8Real> warps;
    Clip output;
    for (int frame = 0; frame < kFrames; ++frame) {
      const int64_t begin = frame == 0 ? engine.samplesEnd(-3) : engine.samplesEnd(frame - 1) + test.lead;
      for (const auto& [x, y, z, time] : camera.gyroscope(begin, engine.samplesEnd(frame) + test.lead)) {
        EXPECT_OK(nadrel_MovieStabilizer_addGyroData(engine, x, y, z, time));
      }
      engine.skipSamples(frame);
      engine.stampFrame(frame);
      EXPECT_OK(engine.process(clip, frame, output));
      if (check) check(frame, engine);
      nadrel_MovieStabilizer_Mvec warp{};
      EXPECT_OK(nadrel_MovieStabilizer_getMvec(engine, &warp));
      warps.push_back(toMvec(matrixFrom(warp.matrix)));
    }
    return warps;
  };
  const std::vector<nad_Mvec8Real> reference = runWith({1'000'000, 0}, {});
  for (const Case& test : {Case{250'000, 0}, {125'000, 0}, {500'000, 0}}) {
    SCOPED_TRACE(testing::Message() << test.samplePeriod << " ns a sample");
    const std::vector<nad_Mvec8Real> warps =
        runWith(test, [](int frame, TestEngine& engine) { EXPECT_EQ(engine.failureCode() & kTiming, 0u) << frame; });
    for (int frame = 0; frame < kFrames; ++frame) EXPECT_LT(disagreement(warps[frame], reference[frame]), 0.1) << frame;
  }
  for (const int64_t lead : {int64_t{1'000'000'000}, int64_t{3'000'000'000}}) {
    SCOPED_TRACE(testing::Message() << lead << " ns ahead");
    const Case test = {2'000'000, lead};
    const sim::HandheldCamera camera([&] {
      sim::CameraSettings settings = smallCamera();
      settings.samplePeriod = test.samplePeriod;
      return settings;
    }());
    // The newest sample that the first frame call loses.
    const TestEngine timing(camera, {.delay = 0});
    const std::vector<sim::SensorSample> first =
        camera.gyroscope(timing.samplesEnd(-3), timing.samplesEnd(0) + test.lead);
    const int64_t lostUntil = first.size() > 128 ? first[first.size() - 129].time : 0;
    runWith(test, [&](int frame, TestEngine& engine) {
      const bool isLost = frame == 0 || camera.exposureCentre(frame - 1) <= lostUntil;
      EXPECT_EQ(engine.failureCode() & kTiming, isLost ? kTiming : 0) << frame;
    });
  }
}

TEST(SensorInput, AFrameReportsTheSamplesThatItLostOnTheClockOfTheTimestampOffsets) {
  // Four samples of one sensor are lost around frame 30's exposure centre; a host whose sensor clock runs `offset`
  // behind the frames' gives their times that much earlier. The times used to stay on the sensor's clock, so that two
  // other frames reported them.
  sim::CameraSettings settings = smallCamera();
  settings.oisShare = 0.6;
  const sim::HandheldCamera camera(settings);
  constexpr int kFrames = 36, kLossFrame = 30;
  const Clip clip = filmClip(camera, kFrames);
  enum Sensor { kGyroscope, kAccelerometer, kHall };
  const auto flaggedFrames = [&](Sensor lossy, int64_t offset) {
    TestEngine engine(camera, {.delay = 0, .configure = [offset](nadrel_MovieStabilizer* handle) {
                                 EXPECT_OK(nadrel_MovieStabilizer_setGyroTimestampOffset(handle, offset));
                                 EXPECT_OK(nadrel_MovieStabilizer_setHallTimestampOffset(handle, offset));
                               }});
    EXPECT_OK(engine.start());
    const int64_t lossFrom = camera.exposureCentre(kLossFrame) - 2 * settings.samplePeriod;
    const int64_t lossTo = lossFrom + 4 * settings.samplePeriod;
    std::vector<int> flagged;
    Clip output;
    for (int frame = 0; frame < kFrames; ++frame) {
      const int64_t begin = engine.samplesEnd(frame - 1), end = engine.samplesEnd(frame);
      const auto feed = [&](Sensor sensor, const std::vector<sim::SensorSample>& samples, auto add) {
        for (const auto& [x, y, z, time] : samples) {
          const bool isLost = sensor == lossy && time >= lossFrom && time < lossTo;
          EXPECT_OK(add(engine, isLost ? NAN : x, y, z, time - offset));
        }
      };
      feed(kGyroscope, camera.gyroscope(begin, end), nadrel_MovieStabilizer_addGyroData);
      feed(kAccelerometer, camera.accelerometer(begin, end), nadrel_MovieStabilizer_addAccelerometerData);
      feed(kHall, camera.hall(begin, end), nadrel_MovieStabilizer_addHallData);
      engine.skipSamples(frame);
      engine.stampFrame(frame);
      EXPECT_OK(engine.process(clip, frame, output));
      if (frame > 0 && engine.failureCode() & kTiming) flagged.push_back(frame);
    }
    return flagged;
  };
  for (const Sensor sensor : {kGyroscope, kAccelerometer, kHall}) {
    const std::vector<int> withoutOffset = flaggedFrames(sensor, 0);
    EXPECT_TRUE(std::ranges::find(withoutOffset, kLossFrame) != withoutOffset.end()) << sensor;
    for (const int64_t offset : {50'000'000, -50'000'000, 10'000'000}) {
      EXPECT_EQ(flaggedFrames(sensor, offset), withoutOffset) << "sensor " << sensor << ", offset " << offset;
    }
  }
}

TEST(SensorInput, HallSamplesBeyondAnyStabilisersRangeGoAsIfNeverGiven) {
  // They used to reach the grid, which then lay outside the picture on most frames and had them refused.
  sim::CameraSettings settings = smallCamera();
  settings.oisShare = 0.6;
  const sim::HandheldCamera camera(settings);
  constexpr int kFrames = 16, kFault = 6;
  const Clip clip = filmClip(camera, kFrames);
  // x = NaN for a sample that is not given.
  const auto runWith = [&](uint32_t options, double x) {
    TestEngine engine(camera, {.options = options, .delay = 2});
    EXPECT_OK(engine.start());
    Clip output;
    std::vector<nad_Result> results;
    for (int frame = 0; frame < kFrames; ++frame) {
      if (frame < kFault || frame >= kFault + 3) {
        engine.feedSamples(frame);
      } else {
        const int64_t begin = engine.samplesEnd(frame - 1), end = engine.samplesEnd(frame);
        for (const auto& [gx, gy, gz, time] : camera.gyroscope(begin, end)) {
          EXPECT_OK(nadrel_MovieStabilizer_addGyroData(engine, gx, gy, gz, time));
        }
        for (const auto& [hx, hy, hz, time] : camera.hall(begin, end)) {
          if (!std::isnan(x)) {
            EXPECT_OK(nadrel_MovieStabilizer_addHallData(engine, x, hy, hz, time));
          }
        }
        engine.skipSamples(frame);
      }
      engine.stampFrame(frame);
      results.push_back(engine.process(clip, frame, output));
    }
    return std::pair{results, output};
  };
  for (const uint32_t options : {uint32_t{NADREL_MOVIE_STABILIZER_OPTION_NO_GPU}, uint32_t{0}}) {
    const auto withoutThem = runWith(options, NAN);
    for (const double x : {-1e4, 1e40, 1e300}) {
      SCOPED_TRACE(testing::Message() << "options " << options << ", x = " << x);
      const auto withThem = runWith(options, x);
      EXPECT_EQ(withThem.first, withoutThem.first);
      for (int frame = 0; frame < std::ssize(withThem.second); ++frame) {
        EXPECT_TRUE(withThem.second[frame].bytes == withoutThem.second[frame].bytes) << frame;
      }
    }
  }
}

}  // namespace
}  // namespace nadrel
