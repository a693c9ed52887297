/*
 * Checks rotation between the eight EXIF orientations by building both the source and the expected
 * image from one upright picture. `stored` gives the picture as any orientation would hold it, so
 * that turning from one to another must lead from one stored form to the other. The last test
 * covers formats, sizes, orientation numbers and shared memory.
 */
#include "imageproc/rotate.h"

#include "imageproc/reference_image.h"

namespace nadrel {
namespace {

/// An upright picture as it is stored with an EXIF orientation.
Channel stored(const Channel& upright, int orientation) {
  const int64_t right = upright.width - 1;
  const int64_t bottom = upright.height - 1;
  // Only the size of this channel matters, since `generate` replaces its samples. Orientations 5
  // to 8 swap width and height.
  const Channel shape = orientation < 5 ? upright : upright.transposed();
  return shape.generate([&](int64_t x, int64_t y) {
    // All eight candidates are read for each sample, though one is used. For a picture that is not
    // square some of them fall outside it, which the clamping in Channel allows.
    const int64_t samples[] = {
        upright(x, y), upright(right - x, y), upright(right - x, bottom - y), upright(x, bottom - y),
        upright(y, x), upright(right - y, x), upright(right - y, bottom - x), upright(y, bottom - x)};
    return samples[orientation - 1];
  });
}

TestImage stored(const TestImage& upright, int orientation) {
  // The sides must be swapped for the same orientations as in the channel version above, or the
  // written channels would not fit the image.
  const Size size = orientation < 5 ? Size{upright->width, upright->height} : Size{upright->height, upright->width};
  return mapChannels(upright, size, [&](const Channel& channel, Size) { return stored(channel, orientation); });
}

// The target orientation comes first, so rotation(1, 6) turns a picture stored with 6 upright.
Operation rotation(int to, int from) {
  return [=](auto* proc, auto* destination, auto* source) {
    return nad_ImageProc2_rotateImageEx(proc, destination, source, to, from);
  };
}

TEST(Rotate, StoresAnUprightPictureWithEveryOrientation) {
  TestProcs procs;
  for (const int32_t format :
       {kFormatUint8, kFormatRgb565, kFormatRgb888, kFormatFloat, kFormatYuv420Planar, kFormatYvu420Semiplanar}) {
    for (const Size size : {Size{83, 70}, {1, 1}, {16, 3}}) {
      const TestImage upright = TestImage::random(size.width, size.height, format);
      for (int to = 1; to <= 8; ++to) {
        SCOPED_TRACE(to);
        expectResult(procs, rotation(to, 1), upright, stored(upright, to));
      }
    }
  }
}

TEST(Rotate, GoesBetweenAnyTwoOrientations) {
  TestProcs procs;
  // With unequal sides, a swap of width and height that is missing or made twice shows in the
  // result.
  const TestImage upright = TestImage::random(5, 3, kFormatUint8);
  for (int from = 1; from <= 8; ++from) {
    for (int to = 1; to <= 8; ++to) {
      SCOPED_TRACE(testing::Message() << from << " to " << to);
      expectResult(procs, rotation(to, from), stored(upright, from), stored(upright, to));
    }
  }
  // A picture stored with orientation 6 is shown by turning it clockwise.
  expectResult(procs, rotation(1, 6), imageOf(3, 2, kFormatUint8, {1, 2, 3, 4, 5, 6}),
               imageOf(2, 3, kFormatUint8, {4, 1, 5, 2, 6, 3}));
}

TEST(Rotate, AcceptsOnlyItsFormatsSizesAndOrientations) {
  for (int32_t format = 1; format < kFormatCount; ++format) {
    // Formats are listed by number, so a new one is expected to be refused until it is added here.
    // The sizes are even, which gives 4:2:0 chroma whole samples, and swapped, as turning from 6
    // to 1 requires.
    const bool accepted = format <= 6 || (format >= 8 && format <= 22) || (format >= 29 && format <= 35) ||
                          (format >= 47 && format <= 49) || format == 88;
    EXPECT_EQ(resultFor(rotation(1, 6), {4, 6}, format, {6, 4}, format),
              accepted ? NADREL_OK : NADREL_ERROR_UNSUPPORTED)
        << format;
  }
  expectNullsAreRefused(rotation(1, 1));
  EXPECT_EQ(resultFor(rotation(0, 1), {4, 4}, kFormatUint8, {4, 4}, kFormatUint8), NADREL_ERROR_PARAM);
  EXPECT_EQ(resultFor(rotation(1, 9), {4, 4}, kFormatUint8, {4, 4}, kFormatUint8), NADREL_ERROR_PARAM);
  // Both orientations are valid here, but the destination's sides are not swapped, which gives a
  // different error from an unknown orientation.
  EXPECT_EQ(resultFor(rotation(1, 6), {6, 4}, kFormatUint8, {6, 4}, kFormatUint8), NADREL_ERROR_UNSUPPORTED);

  TestProc proc;
  TestImage source(4, 4, kFormatYuv420Semiplanar);
  TestImage destination = source;
  // The two images now share only their chroma plane, so a check of the first plane alone would
  // miss it.
  destination.get()->planes[1] = source->planes[1];
  EXPECT_EQ(rotation(1, 3)(proc, destination.get(), source.get()), NADREL_ERROR_UNSUPPORTED);
}

}  // namespace
}  // namespace nadrel
