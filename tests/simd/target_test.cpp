// Each program of this folder runs the kernels' tests for one target; this makes sure that it is the one it is named
// for, in this file and in the objects of the layers that the program links.

#include <gtest/gtest.h>
#include <hwy/highway.h>

#include <cstdlib>

#include "simd/target_probes.h"

namespace nadrel {
namespace {

TEST(SimdTarget, IsTheOneTheProgramIsNamedFor) {
  EXPECT_STREQ(hwy::TargetName(HWY_TARGET), NADREL_SIMD_TARGET) << "in the program's own files";
  EXPECT_STREQ(simdTargetOfLayers(), NADREL_SIMD_TARGET) << "in the layers' objects";
#ifdef NADREL_SIMD_STACK  // The program links the stack.
  EXPECT_STREQ(simdTargetOfStack(), NADREL_SIMD_TARGET) << "in the stack's objects";
#endif
}

// A scalable target's tests run at each of several vector lengths, which the emulator is asked for.
TEST(SimdTarget, HasTheVectorLengthItRunsAt) {
  const char* bits = std::getenv("NADREL_SIMD_VECTOR_BITS");
  if (!bits) GTEST_SKIP() << "run at the CPU's own length";
  namespace hn = hwy::HWY_NAMESPACE;
  EXPECT_EQ(8 * hn::Lanes(hn::ScalableTag<uint8_t>()), std::strtoul(bits, nullptr, 10));
}

}  // namespace
}  // namespace nadrel
