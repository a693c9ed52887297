// The context, and what all operations have in common.
#include "imageproc/image_proc.h"

#include "imageproc/box_blur.h"
#include "imageproc/filter3x3/filter3x3.h"
#include "imageproc/gauss_blur.h"
#include "imageproc/gaussian7x7.h"
#include "imageproc/reference_image.h"
#include "imageproc/resize.h"
#include "imageproc/rotate.h"
#include "imageproc/shrink.h"
#include "support/timing_out_pool.h"

namespace nadrel {
namespace {

constexpr int32_t kNv12 = kFormatYuv420Semiplanar;
constexpr Size kSourceSize = {40, 240};  // Tall enough for every operation to use the pool.

/// An operation with a destination that suits an NV12 source of kSourceSize.
struct Call {
  const char* name;
  Operation operation;
  Size size = kSourceSize;
  int32_t format = kNv12;
  // How many tasks the pool must have received when the first wait times out. A further pass would
  // push the count above this.
  uint32_t tasksAtOnce = 1;

  TestImage freshDestination() const { return {size.width, size.height, format}; }
};

// Operations with extra parameters have them bound in a lambda whose pack stands for context,
// destination and source, in that order. The sizes choose the path: 20 x 120 is exactly half of 40
// x 240, 30 x 200 is not, 6 x 100 is less than half both ways, and turning from orientation 6 to 1
// swaps the sides to 240 x 40.
std::vector<Call> everyOperation() {
  return {
      {"halving", nad_ImageProc2_resizeImage, {20, 120}},
      {"bilinear", nad_ImageProc2_resizeImage, {30, 200}},
      {"shrink", nad_ImageProc2_averageShrink, {6, 100}},
      {"rotation", [](auto... images) { return nad_ImageProc2_rotateImageEx(images..., 1, 6); }, {240, 40}, kNv12, 2},
      {"7x7", [](auto... images) { return nad_ImageProc2_filterGaussianBlur7x7_uint8(images..., 1); }},
      {"Gaussian", [](auto... images) { return nad_ImageProc2_gaussBlur(images..., 3); }},
      {"pyramid", [](auto... images) { return nad_ImageProc2_pgaussBlur(images..., 5); }},
      {"box", [](auto... images) { return nad_ImageProc2_boxBlur(images..., 5); }},
      {"rank", nad_ImageProc2_filterMax3x3, kSourceSize, kFormatUint8},
      {"rank in place",
       [](auto* proc, auto* image, auto* source) {
         // The filter gets one image as both destination and source, so the pixels are copied into
         // it first and the shared source stays unchanged for the next operation.
         NAD_TRY(nad_Image_copy(image, source));
         return nad_ImageProc2_filterMin3x3(proc, image, image);
       }},
  };
}

TestImage randomSource() { return TestImage::random(kSourceSize.width, kSourceSize.height, kNv12); }

TEST(ImageProc, KeepsItsPoolOverInitAndItsHeapOverRecycle) {
  TestHeap heap(1024);
  const TestPool pool(1);
  nad_ImageProc2 proc;
  // The refused call comes first on the same object, so the second construction has to succeed
  // whatever the first one left there.
  EXPECT_EQ(nad_construct_ImageProc2(&proc, nullptr), NADREL_ERROR_PARAM);
  ASSERT_EQ(nad_construct_ImageProc2(&proc, heap), NADREL_OK);
  EXPECT_EQ(nad_ImageProc2_setPel(&proc, pool), NADREL_OK);
  EXPECT_EQ(nad_ImageProc2_init(&proc), NADREL_OK);
  EXPECT_EQ(proc.pel, pool.get());

  EXPECT_EQ(nad_ImageProc2_recycle(&proc), NADREL_OK);
  EXPECT_EQ(proc.pel, nullptr);
  EXPECT_EQ(proc.heap, heap.get());
}

TEST(ImageProc, RunsInlineWhileThePoolIsNotStarted) {
  TestHeap heap(1 << 16);
  const auto pool = std::make_unique<nad_Pel>();
  EXPECT_EQ(nad_construct_Pel(pool.get(), heap), NADREL_OK);
  nad_ImageProc2 withoutPool = {heap, nullptr};
  nad_ImageProc2 withIdlePool = {heap, pool.get()};
  const TestImage source = randomSource();
  for (const Call& call : everyOperation()) {
    SCOPED_TRACE(call.name);
    TestImage expected = call.freshDestination();
    TestImage actual = call.freshDestination();
    ASSERT_EQ(call.operation(&withoutPool, expected.get(), source.get()), NADREL_OK);
    ASSERT_EQ(call.operation(&withIdlePool, actual.get(), source.get()), NADREL_OK);
    EXPECT_TRUE(samePixels(*actual, *expected));
  }
  // The pool was constructed on `heap`, so it has to be destructed here, before the closing brace
  // ends the heap.
  EXPECT_EQ(nad_destruct_Pel(pool.get()), NADREL_OK);
}

TEST(ImageProc, ReportsATimeOutOnceItsBandsHaveEndedAndStartsNoFurtherPass) {
  const TestImage source = randomSource();
  for (const Call& call : everyOperation()) {
    SCOPED_TRACE(call.name);
    // Heap and pool are new for each operation, so the task counts below belong to a single call.
    TestHeap heap(1 << 16);
    TestImage destination = call.freshDestination();
    TimingOutPool pool(2);
    nad_ImageProc2 proc = {heap, pool};
    EXPECT_EQ(call.operation(&proc, destination.get(), source.get()), NADREL_ERROR_TIMEOUT);
    EXPECT_EQ(pool.get()->tasksSubmitted, call.tasksAtOnce);
    // Equal counts after the return show that no band is still writing to the destination or using
    // the heap, both of which end with this iteration.
    EXPECT_EQ(pool.get()->tasksCompleted, call.tasksAtOnce);
  }
}

TEST(ImageProc, RefusesAnImageThatHasASizeButNoMemory) {
  TestProc proc;
  const TestImage source = randomSource();
  // The image arrives by value, so only the copy loses its plane pointers, while size and format
  // stay as they were.
  const auto withoutMemory = [](nad_Image image) {
    std::ranges::fill(image.planes, nullptr);
    return image;
  };
  for (const Call& call : everyOperation()) {
    SCOPED_TRACE(call.name);
    TestImage destination = call.freshDestination();
    nad_Image hollowDestination = withoutMemory(*destination);
    const nad_Image hollowSource = withoutMemory(*source);
    // One argument is hollow at a time, so checking just the destination or just the source would
    // fail one of these two lines.
    EXPECT_EQ(call.operation(proc, &hollowDestination, source.get()), NADREL_ERROR_PARAM);
    EXPECT_EQ(call.operation(proc, destination.get(), &hollowSource), NADREL_ERROR_PARAM);
  }
}

}  // namespace
}  // namespace nadrel
