#include "engine/sensor/sensor_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>

#include "engine/sensor/gyro_integration.h"
#include "engine/sensor/row_motion.h"
#include "engine/sensor/true_motion.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

constexpr double kFocalLength = 500;

/// A manager in a heap of just the size that it asks for.
struct Sensors {
  explicit Sensors(const std::function<void(nad_RvSensorManager*)>& configure = {}) {
    EXPECT_EQ(nad_construct_RvSensorManager(&manager, heap), NADREL_OK);
    EXPECT_EQ(nad_RvSensorManager_setFocalLength(&manager, kFocalLength), NADREL_OK);
    if (configure) configure(&manager);
    EXPECT_EQ(nad_RvSensorManager_init(&manager, 640, 360), NADREL_OK);
  }

  explicit Sensors(const sim::HandheldCamera& camera) : Sensors() {
    EXPECT_EQ(nad_RvSensorManager_setFocalLength(&manager, camera.focalLength()), NADREL_OK);
    EXPECT_EQ(nad_RvSensorManager_setExposureTime(&manager, camera.settings().exposure), NADREL_OK);
    EXPECT_EQ(nad_RvSensorManager_setRollingShutterSkew(&manager, camera.settings().readout), NADREL_OK);
  }

  ~Sensors() { EXPECT_EQ(nad_destruct_RvSensorManager(&manager), NADREL_OK); }

  void addGyroscope(const std::vector<sim::SensorSample>& samples) {
    for (const auto& [x, y, z, time] : samples)
      EXPECT_EQ(nad_RvSensorManager_addGyroscopeData(&manager, x, y, z, time), NADREL_OK);
  }

  /// One sample each millisecond of [begin, end).
  void turn(Vector3 rate, int begin, int end) {
    for (int time = begin; time < end; ++time) addGyroscope({{rate.x, rate.y, rate.z, time * kMillisecond}});
  }

  void process(int64_t timestamp) { EXPECT_EQ(nad_RvSensorManager_process(&manager, timestamp), NADREL_OK); }

  nad_Mvec8Real rotation() const {
    nad_Mvec8Real result;
    EXPECT_EQ(nad_RvSensorManager_getRotation(&manager, &result), NADREL_OK);
    return result;
  }

  RowMotion row(int64_t offset, int32_t frame = 0) {
    RowMotion motion{.shift = {NAN, NAN}};
    EXPECT_EQ(nad_RvSensorManager_calcMotionFromCenter(&manager, offset, frame, &motion.rotation, &motion.ois,
                                                       &motion.shift.x, &motion.shift.y),
              NADREL_OK);
    return motion;
  }

  uint32_t ask(nad_Result (*query)(const nad_RvSensorManager*, uint32_t*)) const {
    uint32_t answer = 99;
    EXPECT_EQ(query(&manager, &answer), NADREL_OK);
    return answer;
  }

  uint32_t failures() const { return ask(nad_RvSensorManager_getFailureCode); }

  TestHeap heap{nad_RvSensorManager_getBufferSize()};
  nad_RvSensorManager manager;
};

/// The picture's motion when the camera turns right.
nad_Mvec8Real yawHomography(double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return toMvec(toPixelSpace({c, 0, -s, 0, 1, 0, s, 0, c}, kFocalLength));
}

/// Gives `sensors` the samples up to `lead` after a frame's exposure centre, and processes the frame.
void feedFrame(Sensors& sensors, const sim::HandheldCamera& camera, int frame, int64_t lead) {
  sensors.addGyroscope(camera.gyroscope(camera.exposureCentre(frame - 1) + lead, camera.exposureCentre(frame) + lead));
  sensors.process(camera.exposureStart(frame));
}

TEST(SensorManager, FollowsAHandheldCameraFromFrameToFrameAndRowToRow) {
  const sim::HandheldCamera camera({.motion = {.tremor = 0.5, .walking = 1, .panPerSecond = 10}});
  Sensors sensors(camera);
  // The samples reach only just past each centre, so a frame's last rows need those that came with the next frame.
  // The ring wraps on the way.
  for (int frame = 0; frame < 140; ++frame) {
    SCOPED_TRACE(frame);
    feedFrame(sensors, camera, frame, 5 * kMillisecond);
    ASSERT_EQ(sensors.failures(), 0u);
    if (frame < 4) continue;
    ASSERT_LT(disagreement(sensors.rotation(), trueMotionInto(camera, frame)), 0.02);
    ASSERT_NEAR(sensors.manager.frameInterval, 1e9 / 30, 1);

    for (const int back : {1, 3}) {
      const int64_t center = camera.exposureCentre(frame - back);
      // The outer two lie beyond the readout, as with a zoomed lens.
      for (const int64_t offset : {-25'000'000, -10'000'000, -3'300'000, 0, 700'000, 10'000'000, 25'000'000}) {
        ASSERT_LT(disagreement(sensors.row(offset, back).rotation, trueMotion(camera, center, center + offset)), 0.02)
            << offset;
      }
    }
  }
}

TEST(SensorManager, ReportsSamplesTooDenseForItsCacheAndStillAnswers) {
  for (const int halfSkew : {62, 63, 90}) {
    SCOPED_TRACE(halfSkew);
    Sensors sensors;
    EXPECT_EQ(nad_RvSensorManager_setRollingShutterSkew(&sensors.manager, 2 * halfSkew * kMillisecond), NADREL_OK);
    sensors.turn({0, 1, 0}, 0, 300);
    sensors.process((150 - halfSkew) * kMillisecond);
    for (const int offset : {-halfSkew, halfSkew}) {
      EXPECT_LT(disagreement(sensors.row(offset * kMillisecond).rotation, yawHomography(offset * 1e-3)), 1e-6);
    }
    EXPECT_EQ(sensors.failures(), halfSkew < 63 ? 0u : uint32_t{kSensorFailureCacheOverflow});
  }
}

TEST(SensorManager, AppliesTheTimestampOffsets) {
  Sensors sensors([](nad_RvSensorManager* manager) {
    EXPECT_EQ(nad_RvSensorManager_setImageTimestampOffset(manager, 3 * kMillisecond), NADREL_OK);
    EXPECT_EQ(nad_RvSensorManager_setGyroscopeTimestampOffset(manager, -7 * kMillisecond), NADREL_OK);
  });
  sensors.turn({}, 0, 50);
  sensors.turn({0, 1, 0}, 50, 100);
  sensors.process(10 * kMillisecond);
  sensors.process(60 * kMillisecond);
  // On the common clock the turn begins at 42.5 ms, and the frame is at 63 ms.
  EXPECT_LT(disagreement(sensors.rotation(), yawHomography(0.0205)), 1e-6);
}

TEST(SensorManager, ReportsTimingFaultsAndRecovers) {
  Sensors sensors;
  EXPECT_EQ(nad_RvSensorManager_setRollingShutterSkew(&sensors.manager, 10 * kMillisecond), NADREL_OK);
  sensors.process(0);
  EXPECT_EQ(sensors.ask(nad_RvSensorManager_isGyroscopeDataAvailable), 0u);
  EXPECT_EQ(sensors.rotation(), kIdentityMvec);
  EXPECT_EQ(sensors.row(kMillisecond).rotation, kIdentityMvec);

  sensors.turn({0, 1, 0}, 0, 50);
  sensors.process(20 * kMillisecond);
  EXPECT_EQ(sensors.failures(), 0u);
  sensors.process(20 * kMillisecond);
  EXPECT_EQ(sensors.failures(), kSensorFailureTiming) << "a repeated frame";
  EXPECT_EQ(sensors.manager.frameInterval, 1);
  EXPECT_EQ(sensors.rotation(), kIdentityMvec);

  sensors.process(42 * kMillisecond);
  const nad_Mvec8Real early = sensors.row(-4 * kMillisecond).rotation;
  EXPECT_NE(early, kIdentityMvec);
  EXPECT_EQ(sensors.failures(), 0u);
  // The samples that may be used end at 48 ms, and the camera is taken to turn on at their last rate.
  EXPECT_LT(disagreement(sensors.row(4 * kMillisecond).rotation, yawHomography(0.004)), 1e-6)
      << "a row after the last sample";
  EXPECT_EQ(sensors.failures(), kSensorFailureTiming);
  EXPECT_EQ(sensors.row(-4 * kMillisecond).rotation, early) << "but only that row";
  EXPECT_LT(disagreement(sensors.row(70 * kMillisecond).rotation, yawHomography(0.051)), 1e-6)
      << "held 50 ms after the last sample";
  sensors.process(60 * kMillisecond);
  EXPECT_EQ(sensors.failures(), kSensorFailureTiming) << "a frame after the last sample";
  // This row lies between two samples, but the frame's centre does not.
  EXPECT_EQ(sensors.row(-17'500'000).rotation, kIdentityMvec) << "has no row with motion";

  sensors.turn({0, 1, 0}, 50, 120);
  sensors.process(90 * kMillisecond);
  EXPECT_LT(disagreement(sensors.rotation(), yawHomography(0.03)), 1e-6);
  EXPECT_LT(disagreement(sensors.row(4 * kMillisecond).rotation, yawHomography(0.004)), 1e-6);
  EXPECT_EQ(sensors.failures(), 0u);
}

TEST(SensorManager, RowsAnswerAlikeInAnyOrderAndOnAnyThread) {
  // The readout runs from 42 to 52 ms, and the samples can be used up to 48 ms; the last rows continue their rate.
  const auto answers = [](const std::function<void(Sensors&, std::span<RowQuery>)>& ask) {
    Sensors sensors;
    EXPECT_EQ(nad_RvSensorManager_setRollingShutterSkew(&sensors.manager, 10 * kMillisecond), NADREL_OK);
    sensors.turn({0, 1, 0}, 0, 50);
    sensors.process(20 * kMillisecond);
    sensors.process(42 * kMillisecond);
    std::vector<RowQuery> rows;
    for (int offset = -5; offset <= 5; ++offset) rows.push_back({offset * kMillisecond, {}});
    ask(sensors, rows);
    EXPECT_EQ(sensors.failures(), kSensorFailureTiming);
    return rows;
  };
  const auto askSingly = [](Sensors& sensors, std::span<RowQuery> rows, bool backwards) {
    for (size_t n = 0; n < rows.size(); ++n) {
      RowQuery& row = rows[backwards ? rows.size() - 1 - n : n];
      row.motion = sensors.row(row.rowOffset);
    }
  };

  const std::vector<RowQuery> expected =
      answers([&](Sensors& sensors, std::span<RowQuery> rows) { askSingly(sensors, rows, false); });
  for (const RowQuery& row : expected) {
    const int64_t milliseconds = row.rowOffset / kMillisecond;
    EXPECT_LT(disagreement(row.motion.rotation, yawHomography(milliseconds * 1e-3)), 1e-6) << milliseconds;
  }

  const std::function<void(Sensors&, std::span<RowQuery>)> orders[] = {
      [&](Sensors& sensors, std::span<RowQuery> rows) { askSingly(sensors, rows, true); },
      [](Sensors& sensors, std::span<RowQuery> rows) {
        // The last rows first, in groups as the grid removal asks them.
        std::ranges::reverse(rows);
        for (size_t first = 0; first < rows.size(); first += kRowsAtOnce) {
          const size_t count = std::min<size_t>(kRowsAtOnce, rows.size() - first);
          EXPECT_EQ(findRowMotions(sensors.manager, 0, rows.subspan(first, count)), NADREL_OK);
        }
        std::ranges::reverse(rows);
      },
      [](Sensors& sensors, std::span<RowQuery> rows) {
        // Four workers at once, each starting at another row; the first to arrive fills the cache.
        std::vector<std::vector<RowQuery>> perWorker(4, std::vector(rows.begin(), rows.end()));
        {
          std::vector<std::jthread> workers;
          for (size_t worker = 0; worker < perWorker.size(); ++worker) {
            workers.emplace_back([&sensors, &copy = perWorker[worker], start = 3 * worker] {
              for (size_t n = 0; n < copy.size(); ++n) {
                EXPECT_EQ(findRowMotions(sensors.manager, 0, {&copy[(start + n) % copy.size()], 1}), NADREL_OK);
              }
            });
          }
        }
        for (const std::vector<RowQuery>& copy : perWorker) {
          for (size_t n = 0; n < rows.size(); ++n) EXPECT_EQ(copy[n].motion.rotation, perWorker[0][n].motion.rotation);
        }
        std::ranges::copy(perWorker[0], rows.begin());
      },
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(&order - orders);
    const std::vector<RowQuery> rows = answers(order);
    for (size_t n = 0; n < rows.size(); ++n) EXPECT_EQ(rows[n].motion.rotation, expected[n].motion.rotation) << n;
  }
}

TEST(SensorManager, IntegrationsWithinASlotTakenTogetherKeepTheBitsOfOneAtATime) {
  Sensors sensors;
  // Uneven rates at uneven times, so that each interpolation rounds its own way.
  for (int n = 0; n < 40; ++n) {
    const int64_t time = n * kMillisecond + n * 7919 % 1000 * 300;
    sensors.addGyroscope({{std::sin(n * 0.7), std::cos(n * 1.3), 0.1 * n - 2, time}});
  }
  sensors.process(20 * kMillisecond);
  nad_RvSensorManager& manager = sensors.manager;
  const SampleRing& ring = manager.gyroscope.ring;

  // Each slot after the oldest sample up to the empty one after the newest: starting inside it, at its sample before
  // or ahead of that, and ending inside, at its sample, past it or before the start; then whole batches that start at
  // the sample, as the rows after the exposure centre do, so that every vector length sees both kinds apart.
  std::vector<IntegrationWithinSlot> integrations;
  for (int32_t slot = ring.oldestSlot() + 1; slot <= ring.newestSlot(); ++slot) {
    for (const int64_t end : {-3, 17, 400})
      integrations.push_back({ring.at(slot - 1).time, ring.at(slot).time - end, slot});
  }
  for (int32_t slot = ring.oldestSlot() + 1; slot <= ring.newestSlot(); ++slot) {
    integrations.push_back({ring.at(slot - 1).time + 29, ring.at(slot).time - 100, slot});
  }
  for (int32_t slot = ring.oldestSlot() + 1; slot <= ring.newestSlot() + 1; ++slot) {
    const int64_t before = ring.at(slot - 1).time;
    const int64_t gap = ring.at(slot).isEmpty() ? 1000 : ring.at(slot).time - before;
    for (const auto& [start, end] :
         std::initializer_list<std::pair<int64_t, int64_t>>{{before + 1, before + gap},
                                                            {before - 5, before + gap - 3},
                                                            {before, before + gap / 3},
                                                            {before + gap / 2, before + gap + 100},
                                                            {before + gap, before + 2}}) {
      integrations.push_back({start, end, slot});
    }
  }
  const auto bitsOf = [](const auto& record) {
    return std::bit_cast<std::array<uint64_t, sizeof(record) / sizeof(double)>>(record);
  };
  for (size_t first = 0; first < integrations.size(); first += kIntegrationsAtOnce) {
    const size_t count = std::min(kIntegrationsAtOnce, integrations.size() - first);
    std::array<UnfinishedIntegral, kIntegrationsAtOnce> together;
    beginIntegrationsWithinSlots(manager, {&integrations[first], count}, together);
    for (size_t n = 0; n < count; ++n) {
      const auto [start, end, slot] = integrations[first + n];
      const UnfinishedIntegral alone = beginIntegration(manager, start, end, slot, slot);
      EXPECT_EQ(bitsOf(together[n].rotation), bitsOf(alone.rotation)) << first + n;
      EXPECT_EQ(bitsOf(together[n].lastStep), bitsOf(alone.lastStep)) << first + n;
      EXPECT_EQ(together[n].samplesEnded, alone.samplesEnded) << first + n;
    }
  }
}

TEST(SensorManager, MakesUpNoMotionForSamplesThatWereOverwrittenAndSaysSo) {
  // The ring holds 2048 samples, 2.048 s of them here. Such a frame used to report nothing.
  Sensors sensors;
  sensors.turn({0, 1, 0}, 0, 20);
  sensors.process(10 * kMillisecond);
  sensors.turn({0, 1, 0}, 20, 3000);
  sensors.process(2900 * kMillisecond);
  EXPECT_EQ(sensors.failures(), kSensorFailureTiming);
  EXPECT_LT(disagreement(sensors.rotation(), kIdentityMvec), 1e-9);
  EXPECT_LT(disagreement(sensors.row(kMillisecond, 1).rotation, kIdentityMvec), 1e-9);

  sensors.turn({0, 1, 0}, 3000, 3100);
  sensors.process(2950 * kMillisecond);
  EXPECT_EQ(sensors.failures(), 0u);
  EXPECT_LT(disagreement(sensors.rotation(), yawHomography(0.05)), 1e-6);
}

/// The gyroscope's samples that searches can reach, oldest first, in milliseconds.
std::vector<double> storedMilliseconds(const SampleRing& ring) {
  std::vector<double> times;
  for (int32_t age = 0; age < SampleRing::kCapacity && !ring.at(ring.newestSlot() - age).isEmpty(); ++age) {
    times.insert(times.begin(), static_cast<double>(ring.at(ring.newestSlot() - age).time) / kMillisecond);
  }
  return times;
}

/// Gyroscope samples in the order in which they arrive, with the good ones that a session may let go.
struct OutOfStepSession {
  std::string name;
  std::vector<sim::SensorSample> arrivals;
  std::vector<int64_t> good;   ///< The samples in step, in the order of their times.
  std::vector<int64_t> mayGo;  ///< Good samples that come too late to be told from stale ones.
  double framesPerSecond = 30;
};

/// Samples each millisecond of [0, 800) but those in `pause`, turning the camera at 1 rad/s.
OutOfStepSession goodSamples(std::string name, std::pair<int, int> pause = {0, 0}) {
  OutOfStepSession session{std::move(name)};
  for (int time = 0; time < 800; ++time) {
    if (time >= pause.first && time < pause.second) continue;
    session.arrivals.push_back({0, 1, 0, time * kMillisecond});
    session.good.push_back(time * kMillisecond);
  }
  return session;
}

/// The index of the arrival at `milliseconds`.
size_t arrivalAt(const OutOfStepSession& session, int milliseconds) {
  const auto found = std::ranges::find(session.arrivals, milliseconds * kMillisecond, &sim::SensorSample::time);
  return static_cast<size_t>(found - session.arrivals.begin());
}

/// Stray samples, which turn the camera as no good one does, arriving after the good one at `after` ms.
void insertStrays(OutOfStepSession& session, int after, const std::vector<int64_t>& times) {
  std::vector<sim::SensorSample> strays;
  for (const int64_t time : times) strays.push_back({9, 9, 9, time});
  const auto at = session.arrivals.begin() + static_cast<ptrdiff_t>(arrivalAt(session, after) + 1);
  session.arrivals.insert(at, strays.begin(), strays.end());
}

/// The good samples from `first` ms on, `count` of them, arrive after the one at `after` ms instead.
void handLate(OutOfStepSession& session, int first, int count, int after, bool mayGo) {
  const auto begin = session.arrivals.begin() + static_cast<ptrdiff_t>(arrivalAt(session, first));
  const auto end = begin + count;
  const auto to = session.arrivals.begin() + static_cast<ptrdiff_t>(arrivalAt(session, after) + 1);
  std::rotate(begin, end, to);
  for (int n = 0; mayGo && n < count; ++n) session.mayGo.push_back((first + n) * kMillisecond);
}

std::vector<OutOfStepSession> outOfStepSessions() {
  constexpr int kFault = 200;
  std::vector<OutOfStepSession> sessions;
  const auto milliseconds = [](double value) { return static_cast<int64_t>(value * kMillisecond); };
  for (const int run : {1, 2, 5, 128, 129, 200, 1000}) {
    OutOfStepSession session = goodSamples(std::to_string(run) + " samples 5 s ahead");
    std::vector<int64_t> times;
    for (int i = 0; i < run; ++i) times.push_back((5000 + i) * kMillisecond);
    insertStrays(session, kFault - 1, times);
    sessions.push_back(session);
  }
  for (const double fps : {30.0, 60.0}) {
    for (const double intervals : {0.5, 0.9, 1.1}) {
      for (const int run : {2, 5, 20}) {
        OutOfStepSession session = goodSamples(std::to_string(run) + " samples " + std::to_string(intervals) +
                                               " frames ahead at " + std::to_string(int(fps)) + " fps");
        session.framesPerSecond = fps;
        std::vector<int64_t> times;
        const double start = kFault - 1 + intervals * 1000 / fps;
        for (int i = 0; i < run; ++i) times.push_back(milliseconds(start + i));
        insertStrays(session, kFault - 1, times);
        sessions.push_back(session);
      }
    }
  }
  {
    // The run goes on after the first good sample has come.
    OutOfStepSession session = goodSamples("5 samples 5 s ahead, one good one and 1 more");
    insertStrays(
        session, kFault - 1,
        {5000 * kMillisecond, 5001 * kMillisecond, 5002 * kMillisecond, 5003 * kMillisecond, 5004 * kMillisecond});
    insertStrays(session, kFault, {5005 * kMillisecond});
    sessions.push_back(session);
  }
  for (const int back : {1, 5, 20, 100, 127}) {
    OutOfStepSession session = goodSamples("one sample " + std::to_string(back) + ".5 ms back");
    insertStrays(session, kFault - 1, {milliseconds(kFault - 1 - back - 0.5)});
    sessions.push_back(session);
  }
  for (const int places : {2, 5, 12}) {
    OutOfStepSession session = goodSamples("a good sample " + std::to_string(places) + " places late");
    handLate(session, kFault - 20, 1, kFault - 20 + places, true);
    sessions.push_back(session);
  }
  for (const int count : {2, 3}) {
    OutOfStepSession session = goodSamples(std::to_string(count) + " good samples in a row 5 places late");
    handLate(session, kFault - 20, count, kFault - 20 + count + 4, true);
    sessions.push_back(session);
  }
  {
    OutOfStepSession session = goodSamples("the newest sample again");
    session.arrivals.insert(session.arrivals.begin() + kFault, session.arrivals[kFault - 1]);
    session.good.insert(session.good.begin() + kFault, session.good[kFault - 1]);
    sessions.push_back(session);
  }
  // The gyroscope pauses from 300 to 500 ms; after some of the samples beyond, one stamped inside the pause, or the
  // last one before it, comes.
  for (const int after : {5, 20, 100, 129, 200}) {
    OutOfStepSession stray = goodSamples("a stray in a pause after " + std::to_string(after), {300, 500});
    insertStrays(stray, 500 + after - 1, {400 * kMillisecond});
    sessions.push_back(stray);
    OutOfStepSession late = goodSamples("the last before a pause after " + std::to_string(after), {300, 500});
    handLate(late, 299, 1, 500 + after - 1, true);
    sessions.push_back(late);
  }
  {
    OutOfStepSession session = goodSamples("one frame's samples newest first");
    std::reverse(session.arrivals.begin() + kFault, session.arrivals.begin() + kFault + 33);
    sessions.push_back(session);
  }
  return sessions;
}

/// Frame by frame, what a session shows.
struct OutOfStepRun {
  std::vector<nad_Mvec8Real> rotations;
  std::vector<uint32_t> failures;
  std::vector<std::pair<int64_t, int64_t>> spans;  ///< From the previous centre to the frame's own.
  std::vector<double> stored;                      ///< Milliseconds, at the end.
};

/// Frames are processed once every good sample up to `lead` after their centre, and two more, has arrived.
OutOfStepRun runOutOfStep(const OutOfStepSession& session, bool isClean, int64_t lead) {
  Sensors sensors;
  EXPECT_EQ(nad_RvSensorManager_setFrameRate(&sensors.manager, session.framesPerSecond), NADREL_OK);
  std::vector<sim::SensorSample> arrivals = session.arrivals;
  if (isClean) {
    std::erase_if(arrivals, [&](const sim::SensorSample& sample) { return sample.x == 9; });
    std::ranges::stable_sort(arrivals, {}, &sim::SensorSample::time);
  }
  // After each arrival, every good sample up to this time has arrived.
  std::vector<int64_t> reached(arrivals.size());
  std::vector<int64_t> missing = session.good;
  for (size_t n = 0; n < arrivals.size(); ++n) {
    if (arrivals[n].x != 9) {
      const auto found = std::ranges::find(missing, arrivals[n].time);
      if (found != missing.end()) missing.erase(found);
    }
    reached[n] = missing.empty() ? INT64_MAX : missing.front() - 1;
  }
  OutOfStepRun run;
  const double interval = kNanosecondsPerSecond / session.framesPerSecond;
  int frame = 0;
  int64_t previous = 0;
  for (size_t n = 0; n < arrivals.size(); ++n) {
    const auto& [x, y, z, time] = arrivals[n];
    sensors.addGyroscope({{x, y, z, time}});
    for (;;) {
      const int64_t center = 40 * kMillisecond + static_cast<int64_t>(frame * interval);
      if (center + lead + 2 * kMillisecond > std::min<int64_t>(reached[n], 790 * kMillisecond)) break;
      sensors.process(center);
      run.rotations.push_back(sensors.rotation());
      run.failures.push_back(sensors.failures());
      run.spans.emplace_back(previous, center);
      previous = center;
      ++frame;
    }
  }
  run.stored = storedMilliseconds(sensors.manager.gyroscope.ring);
  return run;
}

TEST(SensorManager, KeepsEveryGyroscopeSampleInStepAroundOnesOutOfStep) {
  // Sessions of samples each millisecond from 0 to 799, with a fault; a lead makes the frames trail the samples. Every
  // good sample is kept, but for one that comes too late to be told from a stale one, which goes and flags the frame
  // whose motion needed it; the other frames see what they see without the fault. A run from the future used to be
  // taken for one only when it began more than a frame after the sample that contradicted it: one nearer was kept, and
  // after a pause one stray sample swept away all the good ones beyond it; a block handed newest first kept only its
  // last sample of each frame. Before that a run that agreed with itself was kept, a stale sample swept away the good
  // ones before it, and a run of more than 128 did not go.
  for (const OutOfStepSession& session : outOfStepSessions()) {
    for (const int64_t lead : {int64_t{0}, 200 * kMillisecond}) {
      SCOPED_TRACE(session.name + (lead > 0 ? ", with a lead" : ""));
      const OutOfStepRun clean = runOutOfStep(session, true, lead);
      const OutOfStepRun run = runOutOfStep(session, false, lead);
      ASSERT_EQ(run.rotations.size(), clean.rotations.size());

      std::vector<double> expected;
      for (const int64_t time : session.good) expected.push_back(static_cast<double>(time) / kMillisecond);
      std::vector<double> stored = run.stored;
      std::ranges::sort(stored);
      EXPECT_EQ(stored, run.stored) << "the samples kept are out of order";
      std::vector<double> gone;
      std::ranges::set_difference(expected, stored, std::back_inserter(gone));
      int flagged = 0;
      for (size_t frame = 0; frame < run.rotations.size(); ++frame) {
        const bool isFlagged = run.failures[frame] != 0 && clean.failures[frame] == 0;
        flagged += isFlagged;
        if (!isFlagged) {
          EXPECT_LT(disagreement(run.rotations[frame], clean.rotations[frame]), 1e-6) << frame;
        }
      }
      // Those processed at once when a late sample has come, before what follows can show it to be late, report it.
      EXPECT_LE(flagged, 8);
      for (const double time : gone) {
        const auto nanoseconds = static_cast<int64_t>(time * kMillisecond);
        EXPECT_NE(std::ranges::find(session.mayGo, nanoseconds), session.mayGo.end()) << time << " ms is gone";
        const auto covers = [&](size_t frame) {
          return run.spans[frame].first <= nanoseconds && nanoseconds <= run.spans[frame].second;
        };
        bool isReported = false;
        for (size_t frame = 0; frame < run.spans.size(); ++frame) isReported |= covers(frame) && run.failures[frame];
        EXPECT_TRUE(isReported) << "no frame reports the sample at " << time << " ms";
      }
      std::vector<double> kept;
      std::ranges::set_intersection(stored, expected, std::back_inserter(kept));
      EXPECT_EQ(kept.size(), stored.size()) << "a stray sample is kept";
    }
  }
}

TEST(SensorManager, AFrameReportsTheSamplesLostAtItsTimes) {
  // Lost every 2 ms from 100 to 120 ms, and alone at 400 ms: the frames whose motion, from the last centre to the end
  // of their exposure, reaches either report it, and those in between do not. Exposures last 8 ms from the stamps.
  Sensors sensors;
  EXPECT_EQ(nad_RvSensorManager_setExposureTime(&sensors.manager, 8 * kMillisecond), NADREL_OK);
  sensors.turn({0, 1, 0}, 0, 1000);
  LostSamples lost{};
  for (int time = 100; time <= 120; time += 2) lost.add(time * kMillisecond);
  lost.add(400 * kMillisecond);
  sensors.process(0);
  reportLostSamples(sensors.manager, SampleSource::kGyroscope, lost);
  for (const auto& [stamp, isFlagged] : {std::pair{30, false},
                                         {60, false},
                                         {92, true},
                                         {120, true},
                                         {150, false},
                                         {380, false},
                                         {392, true},
                                         {420, true},
                                         {450, false}}) {
    SCOPED_TRACE(stamp);
    sensors.process(stamp * kMillisecond);
    EXPECT_EQ(sensors.failures(), isFlagged ? kSensorFailureTiming : 0u);
  }
}

TEST(SensorManager, FollowsTheStampsAgainOnceSeveralAgreeWithoutTheOneBeforeThem) {
  Sensors sensors;
  EXPECT_EQ(nad_RvSensorManager_setRollingShutterSkew(&sensors.manager, 10 * kMillisecond), NADREL_OK);
  sensors.turn({0, 1, 0}, 0, 400);
  struct Frame {
    int64_t stamp;    ///< Milliseconds.
    int64_t center;   ///< Where it is kept, in milliseconds from the stamp, or from the last centre if negative.
    double rotation;  ///< Radians of yaw.
    uint32_t failures;
  };
  constexpr int64_t kAfterLast = -1;
  // Five seconds ahead, then three frames in step with each other; later one frame stamped in the past. The frame
  // ahead turns on for 50 ms past the samples, which end at 398 ms.
  const Frame frames[] = {{20, 5, 0.025, 0},
                          {5020, 5, 0.423, kSensorFailureTiming},
                          {53, kAfterLast, 0, kSensorFailureTiming},
                          {86, kAfterLast, 0, kSensorFailureTiming},
                          {119, 5, 0.033, kSensorFailureTiming},
                          {152, 5, 0.033, 0},
                          {100, kAfterLast, 0, kSensorFailureTiming},
                          {185, 5, 0.033, 0}};
  int64_t last = 0;
  for (const Frame& frame : frames) {
    SCOPED_TRACE(frame.stamp);
    sensors.process(frame.stamp * kMillisecond);
    const int64_t center = sensors.manager.frames[0].exposureCenter;
    EXPECT_EQ(center, frame.center == kAfterLast ? last + 1 : (frame.stamp + frame.center) * kMillisecond);
    EXPECT_LT(disagreement(sensors.rotation(), yawHomography(frame.rotation)), 1e-6);
    EXPECT_EQ(sensors.failures(), frame.failures);
    last = center;
  }
}

TEST(SensorManager, TakesNoLongerExposureThanAFrameLasts) {
  for (const auto& [exposure, expectedCenter] : {std::pair{4'000'000, 7'000'000}, {1'000'000'000, 21'666'666}}) {
    Sensors sensors;
    EXPECT_EQ(nad_RvSensorManager_setRollingShutterSkew(&sensors.manager, 10 * kMillisecond), NADREL_OK);
    EXPECT_EQ(nad_RvSensorManager_setFrameRate(&sensors.manager, 30), NADREL_OK);
    EXPECT_EQ(nad_RvSensorManager_setExposureTime(&sensors.manager, exposure), NADREL_OK);
    sensors.process(0);
    EXPECT_EQ(sensors.manager.frames[0].exposureCenter, expectedCenter);
  }
  EXPECT_EQ(exposureWithinFrame(-5, 30), 0);
  EXPECT_EQ(exposureWithinFrame(50'000'000, NAN), 50'000'000) << "an unknown frame rate";
}

TEST(SensorManager, ModelsEachKindOfOpticalStabiliser) {
  struct Case {
    uint32_t mode;
    uint32_t position;
    Vector3 hall;
    Point2d point;
    Point2d expected;
  };
  const double tilted = kFocalLength * std::tan(0.02);
  const Case cases[] = {
      {kOisLensShift, 0, {2, -3, 0}, {10, 20}, {12, 17}},
      {kOisRotation, 0, {0.02, 0, 0}, {0, 0}, {tilted, 0}},
      {kOisRotation, 0, {0, 0.02, 0}, {0, 0}, {0, tilted}},
      // A mirror deflects the light by twice its tilt. An unknown position has no mirror.
      {kOisSensorTilt, 0, {0, 0.02, 0}, {0, 0}, {0, tilted}},
      {kOisSensorTilt, 2, {0.01, 0, 0}, {0, 0}, {tilted, 0}},
      {kOisSensorTilt, 7, {0.01, 0.02, 0}, {10, 20}, {10, 20}},
      {kOisRoll, 0, {2, -3, kHalfPi}, {10, 20}, {18, -7}},
      {9, 0, {2, -3, 0}, {10, 20}, {10, 20}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(&test - cases);
    Sensors sensors([&](nad_RvSensorManager* manager) {
      EXPECT_EQ(nad_RvSensorManager_setHallSensorId(manager, 3), NADREL_OK);
      EXPECT_EQ(nad_RvSensorManager_setOisMode(manager, test.mode), NADREL_OK);
      EXPECT_EQ(nad_RvSensorManager_setSensorPosition(manager, test.position), NADREL_OK);
    });
    EXPECT_EQ(nad_RvSensorManager_addHallSensorData3(&sensors.manager, test.hall.x, test.hall.y, test.hall.z, 0),
              NADREL_OK);
    sensors.process(0);
    EXPECT_LT(distanceBetween(mapPoint(sensors.row(0).combined(), test.point), test.expected), 1e-6);
    EXPECT_EQ(sensors.ask(nad_RvSensorManager_isHallSensorDataAvailable), 1u);

    nad_Mvec8Real cancelation;
    ASSERT_EQ(nad_RvSensorManager_getMvec8RealForOISCancelation(&sensors.manager, &cancelation, 1), NADREL_OK);
    EXPECT_LT(distanceBetween(mapPoint(cancelation, test.expected), test.point), 1e-6);
  }
}

TEST(SensorManager, RowsTakeTheCentresValuesOnALensSwitchOrByWeight) {
  Sensors sensors([](nad_RvSensorManager* manager) {
    EXPECT_EQ(nad_RvSensorManager_setHallSensorTimestampOffset(manager, 10 * kMillisecond), NADREL_OK);
  });
  sensors.turn({0, 1, 0}, 0, 100);
  EXPECT_EQ(nad_RvSensorManager_addHallSensorData(&sensors.manager, 0, 0, -10 * kMillisecond), NADREL_OK);
  EXPECT_EQ(nad_RvSensorManager_addHallSensorData(&sensors.manager, 100, 0, 90 * kMillisecond), NADREL_OK);
  sensors.manager.lensSwitch = 1;
  sensors.process(20 * kMillisecond);
  sensors.manager.lensSwitch = 0;
  sensors.process(50 * kMillisecond);

  EXPECT_DOUBLE_EQ(sensors.row(8 * kMillisecond, 0).shift.x, 58);
  EXPECT_DOUBLE_EQ(sensors.row(8 * kMillisecond, 1).shift.x, 20);
  sensors.manager.rowTimeWeight = 0.75;
  EXPECT_DOUBLE_EQ(sensors.row(8 * kMillisecond).shift.x, 52);
  EXPECT_LT(disagreement(sensors.row(8 * kMillisecond).rotation, yawHomography(0.002)), 1e-6);
}

TEST(SensorManager, CarriesGravityThroughATurnAndABadSample) {
  const sim::HandheldCamera camera({.motion = {.extra = [](double seconds) {
                                      return sim::Vector3{10 * seconds, 0, 40 * seconds};
                                    }}});
  Sensors sensors(camera);
  for (int frame = 0; frame < 30; ++frame) {
    const int64_t lead = 10 * kMillisecond;
    for (const auto& [x, y, z, time] :
         camera.accelerometer(camera.exposureCentre(frame - 1) + lead, camera.exposureCentre(frame) + lead)) {
      EXPECT_EQ(nad_RvSensorManager_addAccelerometerData(&sensors.manager, frame == 10 ? NAN : x, y, z, time),
                NADREL_OK);
    }
    feedFrame(sensors, camera, frame, lead);
  }

  double down[3];
  EXPECT_EQ(nad_RvSensorManager_getReferenceVector(&sensors.manager, down), NADREL_OK);
  const Vector3 expected = rowOf(camera.orientation(camera.exposureCentre(29)), 1) * 9.8;
  EXPECT_LT(length(Vector3{down[0], down[1], down[2]} - expected), 0.01);
}

TEST(SensorManager, KeepsGravityOverADropOut) {
  const sim::HandheldCamera camera;
  Sensors sensors(camera);
  const int64_t begin = camera.exposureCentre(-1), end = camera.exposureCentre(2);
  sensors.addGyroscope(camera.gyroscope(begin, end));
  for (const auto& [x, y, z, time] : camera.accelerometer(begin, end)) {
    EXPECT_EQ(nad_RvSensorManager_addAccelerometerData(&sensors.manager, x, y, z, time), NADREL_OK);
  }
  for (int frame = 0; frame < 45; ++frame) sensors.process(camera.exposureStart(frame));

  // The camera only trembles, by well under a degree.
  EXPECT_LT(length(sensors.manager.accelerometer.gravity - Vector3{0, -9.8, 0}), 9.8 * degreesToRadians(1));
}

TEST(SensorManager, GravityStartsFromAStrongEnoughSampleAndThenMovesSlowly) {
  Sensors sensors;
  const auto measure = [&](Vector3 acceleration, int64_t time) {
    EXPECT_EQ(nad_RvSensorManager_addAccelerometerData(&sensors.manager, acceleration.x, acceleration.y, acceleration.z,
                                                       time),
              NADREL_OK);
    sensors.process(time);
    return sensors.ask(nad_RvSensorManager_isAccelerometerDataAvailable);
  };
  EXPECT_EQ(measure({9, 0, 0}, 1), 0u);
  EXPECT_EQ(measure({9.01, 0, 0}, 2), 1u);
  EXPECT_EQ(measure({9.01, 0, 128}, 3), 1u);
  EXPECT_EQ(sensors.manager.accelerometer.gravity, (Vector3{9.01, 0, 1}));
}

TEST(SensorManager, FindsTheRestingPoseOnlyOfACameraHeldStill) {
  // The poses after each sample run from 0.001 to 0.102 rad, so the frame at 0.1 is 0.0485 from their middle.
  for (const auto& [swing, expectedYaw] : {std::pair{100, 0.0485}, {250, 0.0}}) {
    Sensors sensors;
    sensors.turn({0, 1, 0}, 0, swing + 3);
    sensors.process(swing * kMillisecond);
    EXPECT_LT(disagreement(sensors.manager.initialOrientation, yawHomography(expectedYaw)), 1e-3) << swing;
  }
}

TEST(SensorManager, ConvertsAnglesAndOrigins) {
  double focalLength = 0;
  EXPECT_EQ(nad_RvSensorManager_calcFocalLength(&focalLength, 90, 1920), NADREL_OK);
  EXPECT_NEAR(focalLength, 960, 1e-6);

  const Sensors sensors;
  nad_Mvec8Real doubling = scalingMvec(2, 2);
  ASSERT_EQ(nad_RvSensorManager_convertFromRotationToMvec8Real(&sensors.manager, &doubling, &doubling), NADREL_OK);
  EXPECT_EQ(mapPoint(doubling, {320.5, 179.5}), (Point2d{321.5, 179.5}));
}

TEST(SensorManager, RefusesWhatItHasNoRoomFor) {
  Sensors sensors;
  nad_RvSensorManager* manager = &sensors.manager;
  RowMotion motion;
  const auto query = [&](int32_t frame) {
    return nad_RvSensorManager_calcMotionFromCenter(manager, 0, frame, &motion.rotation, &motion.ois, nullptr, nullptr);
  };
  EXPECT_EQ(query(127), NADREL_OK);
  EXPECT_EQ(query(128), NADREL_ERROR_PARAM);
  EXPECT_EQ(query(-1), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_RvSensorManager_setHallSensorId(manager, 4), NADREL_ERROR_PARAM);

  EXPECT_EQ(nad_RvSensorManager_setHallSensorId(manager, 2), NADREL_OK);
  EXPECT_EQ(nad_RvSensorManager_addHallSensorData(manager, 1, 1, 0), NADREL_ERROR_STATE);
  EXPECT_EQ(sensors.row(0).shift, (Point2d{0, 0}));
  EXPECT_EQ(nad_RvSensorManager_init(manager, 640, 360), NADREL_OK);
  EXPECT_EQ(nad_RvSensorManager_addHallSensorData(manager, 1, 1, 0), NADREL_OK);

  sensors.heap.failAllocation(2);
  EXPECT_EQ(nad_RvSensorManager_init(manager, 640, 360), NADREL_ERROR_MALLOC);
  EXPECT_EQ(nad_RvSensorManager_addGyroscopeData(manager, 0, 0, 0, 0), NADREL_ERROR_STATE);
  EXPECT_EQ(nad_RvSensorManager_process(manager, 0), NADREL_ERROR_STATE);
  EXPECT_EQ(query(0), NADREL_ERROR_STATE);
}

}  // namespace
}  // namespace nadrel
