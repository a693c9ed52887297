// Sessions opened and closed again and again leave nothing of the library's behind.
#include "host/test_host.h"
#include "reliability/system_allocations.h"

namespace nadrel {
namespace {

struct Cycling {
  const char* name;
  int32_t mode;
  bool hasSensors;
  bool isOffline;
};

TEST(SessionCycling, LeavesNoSystemBlockBehind) {
  // The warm-up cycles run before the watch starts, so blocks that the first sessions allocate
  // once and keep are not counted as left behind.
  constexpr int kWarmUp = 3;
  constexpr int kCycles = 100;
  for (const auto& [name, mode, hasSensors, isOffline] :
       {Cycling{"cpu", kCpuMode, true, false}, Cycling{"grid", kGridMode, true, false},
        Cycling{"images only", kCpuMode, false, false}, Cycling{"images only, offline", kGridMode, false, true}}) {
    SCOPED_TRACE(name);
    TestHost host(mode, 2);
    if (!hasSensors) host.handler.acquire_sensor_data = nullptr;
    host.params.use_async = isOffline;
    for (int frame = 0; frame < 4; ++frame) host.film();
    // A context keeps its frame's grid, so each session's frames get new ones.
    const auto setContexts = [&](bool exist) {
      for (HostFrame& frame : host.frames) {
        // The exchange clears the pointer as the context is destroyed, so no context is destroyed
        // twice, whichever way the next call goes.
        NadrelVideoStabilizer_destroyContext(std::exchange(frame.context, nullptr));
        if (exist) frame.context = NadrelVideoStabilizer_createContext(&frame);
      }
    };
    const auto cycle = [&] {
      setContexts(true);
      ASSERT_EQ(host.open(), NADREL_OK);
      for (HostFrame& frame : host.frames) ASSERT_EQ(host.process(frame), NADREL_OK);
      ASSERT_EQ(host.uninit(), NADREL_OK);
      // Contexts hold blocks of their own, so they have to go before the cycle ends or the final
      // check would count them.
      setContexts(false);
    };
    for (int index = 0; index < kWarmUp; ++index) cycle();
    const SystemAllocations watch;
    for (int index = 0; index < kCycles; ++index) cycle();
    // Shows that the watch really sees the library's allocations; without that, zero blocks in use
    // would prove nothing.
    EXPECT_GT(watch.count(), kCycles);
    EXPECT_EQ(watch.blocksInUse(), 0);
  }
}

}  // namespace
}  // namespace nadrel
