// The real-time smoother's solver takes its temporaries from the Halide runtime, outside the engine's heap. When one
// cannot be had, that frame answers MALLOC and the next ones are stabilised again; nothing aborts.
#include <HalideRuntime.h>

#include <atomic>
#include <cstdlib>

#include "host/test_host.h"
#include "support/test_engine.h"

namespace nadrel {
namespace {

std::atomic<int> temporariesUntilFailure = -1;

void* failingOnce(void* /*userContext*/, size_t size) {
  if (temporariesUntilFailure.fetch_sub(1) == 0) return nullptr;
  // The runtime's own allocator, which aligns its blocks the same way.
  constexpr size_t kAlignment = 128;
  void* block = std::aligned_alloc(kAlignment, (size + kAlignment - 1) / kAlignment * kAlignment);
  return block;
}

/// Makes the next temporary of the runtime fail, for as long as it lives.
class FailingTemporaries {
 public:
  FailingTemporaries()
      : malloc_(halide_set_custom_malloc(failingOnce)),
        free_(halide_set_custom_free([](void*, void* block) { std::free(block); })) {}
  ~FailingTemporaries() {
    halide_set_custom_malloc(malloc_);
    halide_set_custom_free(free_);
  }

 private:
  halide_malloc_t malloc_;
  halide_free_t free_;
};

TEST(SolverMemory, AFrameWithoutTemporariesAnswersMallocAndTheNextRecover) {
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 40);
  constexpr int kFailingFrame = 20;
  const FailingTemporaries temporaries;
  {
    TestEngine engine(camera,
                      {.mode = NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO, .type = NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME});
    ASSERT_OK(engine.start());
    Clip output;
    std::vector<nad_Result> results;
    for (int frame = 0; frame < std::ssize(clip); ++frame) {
      engine.stampFrame(frame);
      temporariesUntilFailure = frame == kFailingFrame ? 0 : -1;
      results.push_back(engine.process(clip, frame, output));
    }
    for (int frame = 0; frame < std::ssize(clip); ++frame) {
      EXPECT_EQ(results[frame], frame == kFailingFrame ? NADREL_ERROR_MALLOC : NADREL_OK) << "frame " << frame;
    }
  }
}

TEST(SolverMemory, TheHostAnswersMallocForThatFrame) {
  constexpr int kFailingFrame = 20;
  const FailingTemporaries temporaries;
  TestHost host(kCpuMode, 2);
  host.handler.acquire_sensor_data = nullptr;
  ASSERT_EQ(host.open(), NADREL_OK);
  for (int frame = 0; frame < 30; ++frame) {
    HostFrame& filmed = host.film();
    temporariesUntilFailure = frame == kFailingFrame ? 0 : -1;
    EXPECT_EQ(host.process(filmed), frame == kFailingFrame ? NADREL_ERROR_MALLOC : NADREL_OK) << "frame " << frame;
  }
}

}  // namespace
}  // namespace nadrel
