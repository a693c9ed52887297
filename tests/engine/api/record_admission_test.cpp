// The engine admits a frame's record by the image descriptor's rules.

#include <gtest/gtest.h>

#include <vector>

#include "support/test_engine.h"

namespace nadrel {
namespace {

TEST(RecordAdmission, AFrameOf16BitSamplesAtAnOddPitchIsRefused) {
  const sim::HandheldCamera camera(smallCamera());
  TestEngine engine(camera, {.format = "YUV16B420_SEMIPLANAR", .delay = 1});
  ASSERT_OK(engine.start());
  constexpr int32_t kWidth = 400, kHeight = 240;
  for (const int32_t padding : {1, 2}) {
    SCOPED_TRACE(padding);
    const int32_t pitch = 2 * kWidth + padding;
    // Only the pitch changes between the passes, 801 bytes and then 802. The 16-bit vector starts
    // at an even address, and so does the chroma plane 801 * 240 bytes further on, which leaves
    // the odd pitch as the reason to refuse. The division rounds an odd byte count up.
    std::vector<uint16_t> memory((pitch * kHeight * 3 / 2 + 1) / 2, 512);
    auto* const luma = reinterpret_cast<uint8_t*>(memory.data());
    const nadrel_ImageDataEx frame = {kWidth, kHeight, {luma, luma + pitch * kHeight, nullptr}, {pitch, pitch, 0}};
    engine.feedSamples(padding);
    engine.stampFrame(padding);
    EXPECT_EQ(nadrel_MovieStabilizer_stabilize(engine, &frame), padding == 1 ? NADREL_ERROR_PARAM : NADREL_OK);
  }
}

}  // namespace
}  // namespace nadrel
