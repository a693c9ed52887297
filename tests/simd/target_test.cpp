// Each program of this folder runs the kernels' tests for one target; this makes sure that it is the one it is named
// for.

#include <gtest/gtest.h>
#include <hwy/highway.h>

namespace nadrel {
namespace {

TEST(SimdTarget, IsTheOneTheProgramIsNamedFor) { EXPECT_STREQ(hwy::TargetName(HWY_TARGET), NADREL_SIMD_TARGET); }

}  // namespace
}  // namespace nadrel
