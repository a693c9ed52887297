// Whole sessions, init to uninit, in which one allocation fails: each of the engine heap's in turn, then each of those
// that the library makes from the system allocator. Whatever fails, every call answers with a result code, nothing is
// left allocated, the offline channel gives every frame back once, and a session in which nothing reports the failure
// puts out exactly what it puts out without one (the failure was of something it can do without).
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "host/test_host.h"
#include "reliability/system_allocations.h"
#include "support/test_engine.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

constexpr int kFrames = 30;

/// What a session saw.
struct Outcome {
  bool hasFailed = false;     ///< A call answered with a failure, or a frame carries a fail code.
  bool answersCodes = true;   ///< Every call answered 0 or a code with the failure bit.
  bool leavesNothing = true;  ///< The engine's heap was empty at finalize.
  std::string firstBadCall;
  uint64_t digest = 0xCBF29CE484222325;  ///< Of everything put out, in order.
  std::map<int, int> codes;              ///< Of each frame that the offline channel gave back.

  void digestBytes(const void* data, size_t size) {
    for (const auto byte : std::span(static_cast<const uint8_t*>(data), size)) digest = (digest ^ byte) * 0x100000001B3;
  }

  /// Notes the answer of `call`.
  void note(nad_Result result, const char* call) {
    if (result == NADREL_OK) return;
    hasFailed = true;
    if ((result & NADREL_ERROR_GENERAL) == 0 && answersCodes) {
      answersCodes = false;
      firstBadCall = call;
    }
  }
};

#define NOTE(outcome, call) (outcome).note((call), #call)

using Session = std::function<void(Outcome&)>;

enum class Allocator { kHeap, kSystem };

/// Of each allocator, a sweep fails about this many allocations, spread over the session, unless the environment
/// variable NADREL_SWEEP_STRIDE asks for every how many (1: all of them; the ctest label full-sweep runs that).
constexpr int64_t kRunsPerSweep = 150;

int64_t sweepStride(int64_t allocations) {
  const char* setting = std::getenv("NADREL_SWEEP_STRIDE");
  if (setting) return std::max(1L, std::atol(setting));
  return std::max<int64_t>(1, (allocations + kRunsPerSweep - 1) / kRunsPerSweep);
}

/// Runs `session` once with allocation `index` of `allocator` failing (or none for -1). Returns the allocations made.
int64_t runFailing(const Session& session, Allocator allocator, int64_t index, Outcome& outcome) {
  const bool failsHeap = allocator == Allocator::kHeap && index >= 0;
  const int heapIndex = failsHeap ? static_cast<int>(index) : INT_MAX;
  failAnyHeapAllocation(heapIndex);
  int64_t count = 0;
  {
    SystemAllocations system(allocator == Allocator::kSystem ? index : -1);
    session(outcome);
    const int64_t heapCount = heapAllocationsSince(heapIndex);
    count = allocator == Allocator::kHeap ? heapCount : system.count();
    EXPECT_EQ(system.blocksInUse(), 0) << "system blocks left";
  }
  failAnyHeapAllocation(INT_MAX);
  return count;
}

/// A sweep fails one allocator's allocations, cut into shards that ctest runs side by side: shard s of kShards fails
/// the s-th, (s + kShards)-th, ... of those that the stride picks.
constexpr int kShards = 4;

struct SweepPart {
  Allocator allocator;
  int shard;
};

/// As gtest prints the part after the test's name.
void PrintTo(const SweepPart& part, std::ostream* out) {
  *out << (part.allocator == Allocator::kHeap ? "heap" : "system") << " shard " << part.shard << " of " << kShards;
}

std::vector<SweepPart> allParts() {
  std::vector<SweepPart> parts;
  for (const Allocator allocator : {Allocator::kHeap, Allocator::kSystem})
    for (int shard = 0; shard < kShards; ++shard) parts.push_back({allocator, shard});
  return parts;
}

std::string nameOfPart(const SweepPart& part) {
  return (part.allocator == Allocator::kHeap ? "Heap" : "System") + std::to_string(part.shard);
}

/// The session without failures, then with each of the part's allocations failing in turn.
void sweep(const Session& session, SweepPart part) {
  Outcome clean;
  const int64_t heapCount = runFailing(session, Allocator::kHeap, -1, clean);
  Outcome cleanSystem;
  const int64_t systemCount = runFailing(session, Allocator::kSystem, -1, cleanSystem);
  ASSERT_FALSE(clean.hasFailed || cleanSystem.hasFailed) << "the session fails without help";
  ASSERT_GT(heapCount, 0);
  std::printf("%ld heap and %ld system allocations\n", long(heapCount), long(systemCount));

  // Each failing allocation is reported once; the sweep goes on, so that one report shows them all.
  constexpr int kMostReports = 12;
  int failingRuns = 0;
  const Allocator allocator = part.allocator;
  const int64_t count = allocator == Allocator::kHeap ? heapCount : systemCount;
  const char* name = allocator == Allocator::kHeap ? "heap" : "system";
  const int64_t stride = sweepStride(count);
  for (int64_t index = part.shard * stride; index < count; index += kShards * stride) {
    const int failuresBefore = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    {
      SCOPED_TRACE(testing::Message() << name << " allocation " << index << " of " << count << " fails");
      Outcome outcome;
      runFailing(session, allocator, index, outcome);
      EXPECT_TRUE(outcome.answersCodes) << outcome.firstBadCall;
      EXPECT_TRUE(outcome.leavesNothing);
      EXPECT_TRUE(outcome.hasFailed || outcome.digest == clean.digest) << "a failure passed for success";
      // One failed allocation costs one frame at most: the others come back with the codes of the clean run.
      int differing = 0;
      for (const auto& [frame, code] : outcome.codes)
        differing += !clean.codes.contains(frame) || clean.codes.at(frame) != code;
      EXPECT_LE(differing, 1) << "frames given back with another code than without the failure";
    }
    const int failures = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    if (failures != failuresBefore && ++failingRuns == kMostReports) {
      ADD_FAILURE() << "the sweep stops at " << kMostReports << " failing runs";
      return;
    }
  }
  if (failingRuns > 0) ADD_FAILURE() << failingRuns << " failing runs";
}

// ---- The engine API ---------------------------------------------------------------------------------------------

enum class EngineUse { kCpu, kGrid, kImagesOnly };

void runEngine(const sim::HandheldCamera& camera, const Clip& clip, EngineUse use, Outcome& outcome) {
  const sim::CameraSettings& settings = camera.settings();
  const bool imagesOnly = use == EngineUse::kImagesOnly;
  const uint32_t mode = imagesOnly ? NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO : NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE;
  const uint32_t options = NADREL_MOVIE_STABILIZER_OPTION_NO_GPU;
  const uint32_t accuracy = NADREL_MOVIE_STABILIZER_ACCURACY_MIDDLE;
  constexpr int kDelay = 3;

  std::vector<uint8_t> buffer(
      nadrel_MovieStabilizer_getBufferSize(settings.width, settings.height, mode, options, accuracy));
  nadrel_MovieStabilizer engine{};
  const nad_Result initialized = nadrel_MovieStabilizer_initialize(
      &engine, buffer.data(), static_cast<int32_t>(buffer.size()), settings.width, settings.height,
      settings.width * 4 / 5, settings.height * 4 / 5, "YUV420_SEMIPLANAR", mode, options, accuracy);
  NOTE(outcome, initialized);
  if (initialized != NADREL_OK) return;

  NOTE(outcome, nadrel_MovieStabilizer_setDelayFrameNum(&engine, kDelay));
  NOTE(outcome, nadrel_MovieStabilizer_setStabType(&engine, imagesOnly ? NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME
                                                                       : NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE));
  NOTE(outcome, nadrel_MovieStabilizer_setCoreSetting(&engine, 2, 0));
  NOTE(outcome, nadrel_MovieStabilizer_setImuSensorAxes(&engine, NADREL_MOVIE_STABILIZER_IMU_XYZ));
  NOTE(outcome, nadrel_MovieStabilizer_changeCamera(&engine, 0));
  NOTE(outcome, nadrel_MovieStabilizer_setViewAngle(&engine, NADREL_MOVIE_STABILIZER_ANGLE_HORIZONTAL,
                                                    sim::calibrationOf(settings).viewAngle));
  NOTE(outcome, nadrel_MovieStabilizer_setLensDistortionCoeff(&engine, settings.distortion, 0, 0, 0));
  NOTE(outcome, nadrel_MovieStabilizer_setRollingShutterSkew(&engine, settings.readout));
  NOTE(outcome, nadrel_MovieStabilizer_start(&engine));

  int32_t width = 0, height = 0;
  NOTE(outcome, nadrel_MovieStabilizer_getOutputImageSize(&engine, &width, &height));
  sim::Frame output(std::max(width, 1), std::max(height, 1));
  const nadrel_ImageDataEx destination = recordOf(output);
  std::vector<nadrel_MovieStabilizer_Point> points;
  nadrel_MovieStabilizer_RenderingGrid grid{};
  NOTE(outcome, nadrel_MovieStabilizer_getNumOfRenderingGridNodes(&engine, &grid.nx, &grid.ny));
  points.resize(std::max(grid.nx * grid.ny, 1));
  grid.points = points.data();

  int64_t fedUntil = camera.exposureStart(0) - 50'000'000;
  for (int frame = 0; frame < kFrames; ++frame) {
    const int64_t until = camera.exposureCentre(frame) + settings.readout / 2 + 5 * settings.samplePeriod;
    for (const auto& [x, y, z, time] : camera.gyroscope(fedUntil, until)) {
      NOTE(outcome, nadrel_MovieStabilizer_addGyroData(&engine, x, y, z, time));
    }
    fedUntil = until;
    NOTE(outcome, nadrel_MovieStabilizer_setExposureTime(&engine, settings.exposure));
    NOTE(outcome, nadrel_MovieStabilizer_addStartOfScanTimestamp(&engine, camera.exposureStart(frame)));
    const nadrel_ImageDataEx current = recordOf(clip[frame]);
    if (use == EngineUse::kGrid) {
      NOTE(outcome, nadrel_MovieStabilizer_stabilize(&engine, &current));
      if (frame >= kDelay) NOTE(outcome, nadrel_MovieStabilizer_getRenderingSourceGrid(&engine, &grid));
      outcome.digestBytes(points.data(), points.size() * sizeof points[0]);
    } else if (frame < kDelay) {
      NOTE(outcome, nadrel_MovieStabilizer_processEx(&engine, nullptr, &current, nullptr));
    } else {
      const nadrel_ImageDataEx delayed = recordOf(clip[frame - kDelay]);
      NOTE(outcome, nadrel_MovieStabilizer_processEx(&engine, &destination, &current, &delayed));
      outcome.digestBytes(output.bytes.data(), output.bytes.size());
    }
    uint32_t code = 0;
    NOTE(outcome, nadrel_MovieStabilizer_getFailureCode(&engine, &code));
    if (code != 0) outcome.hasFailed = true;
  }
  const nad_Result finalized = nadrel_MovieStabilizer_finalize(&engine);
  NOTE(outcome, finalized);
  // Finalize answers STATE when a block is still in use on the heap.
  if (finalized != NADREL_OK) outcome.leavesNothing = false;
}

class EngineSweep : public testing::TestWithParam<std::tuple<EngineUse, SweepPart>> {};

TEST_P(EngineSweep, EachFailedAllocationIsAnsweredAndReleased) {
  const EngineUse use = std::get<0>(GetParam());
  const SweepPart part = std::get<1>(GetParam());
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, kFrames);
  sweep([&](Outcome& outcome) { runEngine(camera, clip, use, outcome); }, part);
}

std::string nameOfEngineSweep(const testing::TestParamInfo<std::tuple<EngineUse, SweepPart>>& info) {
  constexpr const char* kNames[] = {"Cpu", "Grid", "ImagesOnly"};
  return std::string(kNames[static_cast<int>(std::get<0>(info.param))]) + "_" + nameOfPart(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Uses, EngineSweep,
                         testing::Combine(testing::Values(EngineUse::kCpu, EngineUse::kGrid, EngineUse::kImagesOnly),
                                          testing::ValuesIn(allParts())),
                         nameOfEngineSweep);

// ---- The host API -----------------------------------------------------------------------------------------------

enum class Channel { kSync, kOffline };

void runHost(Channel channel, Outcome& outcome) {
  TestHost host(kCpuMode, 2);
  host.params.use_async = channel == Channel::kOffline ? 1 : 0;
  // A frame whose context could not be made comes back without one.
  host.handler.handle_result_data = [](void* context, void* user) {
    const auto* frame = static_cast<const HostFrame*>(context ? NadrelVideoStabilizer_getUserData(context) : nullptr);
    static_cast<TestHost*>(user)->delivered.push_back(frame ? frame->index : -1);
  };
  std::map<int, int> deliveries;
  const nad_Result opened = host.open();
  NOTE(outcome, opened);
  std::vector<int> accepted;
  if (opened == NADREL_OK) {
    for (int index = 0; index < kFrames; ++index) {
      HostFrame& frame = host.film();
      const nad_Result processed = host.process(frame);
      NOTE(outcome, processed);
      if (processed == NADREL_OK) accepted.push_back(frame.context ? index : -1);
    }
  }
  if (host.engine.p) NOTE(outcome, host.uninit());
  for (HostFrame& frame : host.frames) {
    if (!frame.context) {
      outcome.hasFailed = true;
      continue;
    }
    int code = 0;
    NOTE(outcome, Nadrel_VideoStabilizer_getFailCode(frame.context, &code));
    if (code != 0) outcome.hasFailed = true;
    // Every call came in order, so a frame of an open session has no business with STATE: its session did not start.
    if (opened == NADREL_OK) {
      EXPECT_NE(static_cast<nad_Result>(code), NADREL_ERROR_STATE) << "frame " << frame.index;
    }
    outcome.digestBytes(frame.output.bytes.data(), frame.output.bytes.size());
  }
  if (channel != Channel::kOffline) return;
  for (const int index : host.delivered) {
    ++deliveries[index];
    // Only a frame without a context comes back as -1, and only a null context has no code.
    if (index >= 0) (void)Nadrel_VideoStabilizer_getFailCode(host.frames[index].context, &outcome.codes[index]);
  }
  std::map<int, int> acceptances;
  for (const int index : accepted) ++acceptances[index];
  EXPECT_EQ(deliveries, acceptances) << "the frames handed in (-1 without a context) and those given back differ";
}

class HostSweep : public testing::TestWithParam<std::tuple<Channel, SweepPart>> {};

TEST_P(HostSweep, EachFailedAllocationIsAnsweredAndReleased) {
  const Channel channel = std::get<0>(GetParam());
  const SweepPart part = std::get<1>(GetParam());
  sweep([&](Outcome& outcome) { runHost(channel, outcome); }, part);
}

std::string nameOfHostSweep(const testing::TestParamInfo<std::tuple<Channel, SweepPart>>& info) {
  return std::string(std::get<0>(info.param) == Channel::kSync ? "Sync" : "Offline") + "_" +
         nameOfPart(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Channels, HostSweep,
                         testing::Combine(testing::Values(Channel::kSync, Channel::kOffline),
                                          testing::ValuesIn(allParts())),
                         nameOfHostSweep);

}  // namespace
}  // namespace nadrel
