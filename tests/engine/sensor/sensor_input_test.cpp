// Samples on their way into the engine: what is refused, and how a frame reports what it lost.

#include <algorithm>
#include <cmath>

#include "engine/api/state.h"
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

TEST(SensorInput, EveryFrameReportsTheSamplesThatItLost) {
  // At 30 frames a second a gyroscope of 4 kHz gives 133 samples a frame, 5 more than are kept; one of 2 kHz 67. A
  // sample thread that runs ahead hands its lead at the first frame, of which the newest 128 are kept: the frames in
  // the lead lose their samples. Only the first frame used to say so.
  struct Case {
    int64_t samplePeriod;
    int64_t lead;
    bool losesEveryFrame;
  };
  for (const Case& test : {Case{250'000, 0, true},
                           {500'000, 0, false},
                           {2'000'000, 1'000'000'000, false},
                           {2'000'000, 3'000'000'000, false}}) {
    SCOPED_TRACE(testing::Message() << test.samplePeriod << " ns a sample, " << test.lead << " ns ahead");
    sim::CameraSettings settings = smallCamera();
    settings.samplePeriod = test.samplePeriod;
    const sim::HandheldCamera camera(settings);
    constexpr int kFrames = 40;
    const Clip clip = filmClip(camera, kFrames);
    TestEngine engine(camera, {.delay = 0});
    ASSERT_OK(engine.start());
    // The newest sample that the first frame call loses.
    const std::vector<sim::SensorSample> first =
        camera.gyroscope(engine.samplesEnd(-3), engine.samplesEnd(0) + test.lead);
    const int64_t lostUntil = first.size() > 128 ? first[first.size() - 129].time : 0;
    Clip output;
    for (int frame = 0; frame < kFrames; ++frame) {
      const int64_t begin = frame == 0 ? engine.samplesEnd(-3) : engine.samplesEnd(frame - 1) + test.lead;
      for (const auto& [x, y, z, time] : camera.gyroscope(begin, engine.samplesEnd(frame) + test.lead)) {
        EXPECT_OK(nadrel_MovieStabilizer_addGyroData(engine, x, y, z, time));
      }
      engine.skipSamples(frame);
      engine.stampFrame(frame);
      ASSERT_OK(engine.process(clip, frame, output));
      const bool isLost = frame == 0 || test.losesEveryFrame || camera.exposureCentre(frame - 1) <= lostUntil;
      EXPECT_EQ(engine.failureCode() & kTiming, isLost ? kTiming : 0) << frame;
    }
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
