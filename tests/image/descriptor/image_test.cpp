#include "image/descriptor/image.h"

#include "image/descriptor/scoped_image.h"
#include "support/test_heap.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

constexpr int32_t kNv12 = kFormatYuv420Semiplanar;

TEST(Image, KeepsItsBlockOnlyWhileTheByteSizeStays) {
  TestHeap heap(1 << 20);
  ScopedImage image(heap);
  ASSERT_EQ(image.allocate(640, 480, kNv12), NADREL_OK);
  uint8_t* block = image->planes[0];
  block[7] = 42;

  ASSERT_EQ(image.allocate(640, 360, kFormatYuv422Planar), NADREL_OK);
  EXPECT_EQ(std::to_array(image->planes), (std::array{block, block + 230400, block + 345600}));
  EXPECT_EQ(std::to_array(image->pitches), (std::array{640, 320, 320}));
  EXPECT_EQ(block[7], 42);

  EXPECT_EQ(image.allocate(2000, 2000, kNv12), NADREL_ERROR_MALLOC);
  EXPECT_EQ(std::to_array(image->planes), (std::array<uint8_t*, 3>{}));
  EXPECT_EQ(heap.usedSize(), 0U);
}

TEST(Image, WrapsCallerMemoryAndReleasesWhatItOwned) {
  TestHeap heap(4096);
  ScopedImage image(heap);
  uint8_t memory[24];
  ASSERT_EQ(image.allocate(4, 4, kFormatUint8), NADREL_OK);
  ASSERT_EQ(nad_Image_init(image.get(), 3, 2, memory, kFormatUint16), NADREL_OK);
  EXPECT_EQ(heap.usedSize(), 0U);
  EXPECT_EQ(image->planes[0], memory);
  EXPECT_EQ(image->pitches[0], 6);
  EXPECT_EQ(image->isExternal, 1);

  // A caller's record is only as long as its format needs.
  struct {
    void* planes[2];
    int32_t pitches[2];
  } record = {{memory, memory + 16}, {8, 6}};
  ASSERT_EQ(nad_Image_initWithPitch(image.get(), 3, 2, reinterpret_cast<nad_ImagePlanes*>(&record), kNv12), NADREL_OK);
  EXPECT_EQ(std::to_array(image->planes), (std::array<uint8_t*, 3>{memory, memory + 16}));
  EXPECT_EQ(std::to_array(image->pitches), (std::array{8, 6, 0}));
  ASSERT_EQ(nad_Image_init(image.get(), 3, 2, record.planes, kNv12), NADREL_OK);
  EXPECT_EQ(image->planes[1], memory + 16);
  EXPECT_EQ(std::to_array(image->pitches), (std::array{4, 4, 0}));

  EXPECT_EQ(nad_Image_initByBuffer(image.get(), 3, 3, memory, 23, kFormatYuv420Planar), NADREL_ERROR_PARAM);
  ASSERT_EQ(nad_Image_initByBuffer(image.get(), 3, 3, memory, 24, kFormatYuv420Planar), NADREL_OK);
  EXPECT_EQ(std::to_array(image->planes), (std::array<uint8_t*, 3>{memory, memory + 16, memory + 20}));
}

TEST(Image, RefusesImpossibleSizesAndFormatsUnchanged) {
  TestHeap heap(4096);
  ScopedImage image(heap);
  ASSERT_EQ(image.allocate(4, 4, kFormatUint8), NADREL_OK);
  uint8_t memory[16];
  constexpr std::array<int32_t, 3> kCases[] = {
      {-1, 1, kFormatUint8}, {1, -1, kFormatUint8},        {1, 1, -1},
      {1, 1, kFormatCount},  {65536, 65536, kFormatUint8}, {1 << 30, 1 << 30, NADREL_IMAGE_FORMAT_RGBA32F}};
  for (const auto& [width, height, format] : kCases) {
    EXPECT_EQ(image.allocate(width, height, format), NADREL_ERROR_PARAM);
    EXPECT_EQ(nad_Image_init(image.get(), width, height, memory, format), NADREL_ERROR_PARAM);
    EXPECT_EQ(nad_Image_initByBuffer(image.get(), width, height, memory, 16, format), NADREL_ERROR_PARAM);
    EXPECT_EQ(image->width, 4);
  }
  EXPECT_EQ(nad_Image_initSubImage(image.get(), image.get(), 0, 0, 2, 2), NADREL_ERROR_PARAM);
}

TEST(ImageView, StartsAtTheSamplesThatCoverItsCorner) {
  // The corner is (7, 3).
  constexpr struct {
    int32_t format;
    std::array<int, 3> bytes;
    int chromaRow;
  } kCases[] = {{1, {7}},           {8, {14}},       {9, {21}},           {25, {112}},        {89, {84}},
                {38, {12}},         {76, {8}},       {35, {7, 7, 7}, 3},  {44, {7, 3, 3}, 3}, {46, {7, 6}, 3},
                {47, {7, 3, 3}, 1}, {48, {7, 6}, 1}, {64, {14, 6, 6}, 3}, {53, {14, 12}, 1},  {67, {28, 12, 12}, 3}};
  for (const auto& [format, bytes, chromaRow] : kCases) {
    SCOPED_TRACE(format);
    const TestImage source(16, 8, format);
    nad_Image view = {};
    ASSERT_EQ(nad_Image_initSubImage(&view, source.get(), 7, 3, 9, 5), NADREL_OK);
    EXPECT_EQ(std::to_array(view.pitches), std::to_array(source->pitches));
    for (int plane = 0; plane < kMaxPlanes; ++plane) {
      EXPECT_EQ(view.planes[plane] - source->planes[plane],
                (plane ? chromaRow : 3) * source->pitches[plane] + bytes[plane]);
    }
  }
}

TEST(ImageView, ExistsForExactlyItsFormats) {
  for (int32_t format = 1; format < kFormatCount; ++format) {
    const TestImage source(12, 4, format);
    const auto check = [&](auto initView, bool expected) {
      nad_Image view = {};
      EXPECT_EQ(initView(&view, source.get(), 0, 0, 12, 4), expected ? NADREL_OK : NADREL_ERROR_UNSUPPORTED) << format;
    };
    const auto isIn = [&](std::initializer_list<int> list) { return std::ranges::count(list, format) > 0; };
    check(nad_Image_initSubImage, !isIn({23, 51, 65, 66, 90}) && (format < 54 || format > 63));
    check(nad_Image_initSubImageY, isIn({1, 35, 44, 45, 46, 47, 48, 49, 50, 52, 53, 64, 67}));
    check(nad_Image_initSubImageV, isIn({35, 44, 47, 50, 64, 67}));
    check(nad_Image_initSubImageUV, isIn({45, 46, 48, 49, 52, 53}));
  }
}

TEST(ImageView, ShowsOnePlaneInItsOwnFormatAndSize) {
  // The rectangle is 7 x 5 at (3, 3).
  constexpr struct {
    decltype(nad_Image_initSubImageY)* initView;
    int32_t sourceFormat, plane, row, byte;
    std::array<int32_t, 3> sizeAndFormat;
  } kCases[] = {{nad_Image_initSubImageY, 52, 0, 3, 6, {7, 5, kFormatUint16}},
                {nad_Image_initSubImageU, 47, 1, 1, 1, {3, 2, kFormatUint8}},
                {nad_Image_initSubImageV, 35, 2, 3, 3, {7, 5, kFormatUint8}},
                {nad_Image_initSubImageV, 67, 2, 3, 4, {3, 5, kFormatFloat}},
                {nad_Image_initSubImageUV, 45, 1, 3, 2, {3, 5, kFormatUint88}},
                {nad_Image_initSubImageUV, 53, 1, 1, 4, {3, 2, kFormatUint1616}}};
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.sourceFormat);
    const TestImage source(10, 8, test.sourceFormat);
    nad_Image view = {};
    ASSERT_EQ(test.initView(&view, source.get(), 3, 3, 7, 5), NADREL_OK);
    EXPECT_EQ((std::array{view.width, view.height, view.format}), test.sizeAndFormat);
    EXPECT_EQ(view.planes[0], &source.plane(test.plane).at(test.byte, test.row));
    EXPECT_EQ(view.pitches[0], source->pitches[test.plane]);

    EXPECT_EQ(test.initView(&view, source.get(), 3, 3, 8, 5), NADREL_ERROR_PARAM);
    EXPECT_EQ(test.initView(&view, source.get(), INT32_MAX, 0, 2, 2), NADREL_ERROR_PARAM);
    EXPECT_EQ(test.initView(&view, source.get(), 10, 0, 0, 2), NADREL_OK);
    EXPECT_EQ(view.planes[0], nullptr);
  }
}

TEST(ImageCopy, CopiesEveryFormatBetweenPitches) {
  TestHeap heap(1 << 16);
  for (int32_t format = 1; format < kFormatCount; ++format) {
    SCOPED_TRACE(format);
    const TestImage source = TestImage::random(13, 5, format);
    ScopedImage owned(heap);
    ScopedImage second(heap);
    TestImage padded(13, 5, format, 4);
    ASSERT_EQ(nad_Image_copy(owned.get(), source.get()), NADREL_OK);
    ASSERT_EQ(nad_Image_copy(second.get(), owned.get()), NADREL_OK);
    ASSERT_EQ(nad_Image_copy(padded.get(), second.get()), NADREL_OK);
    EXPECT_TRUE(samePixels(*padded, *source));
    EXPECT_TRUE(padded.paddingIsIntact());
    EXPECT_EQ(nad_Image_copy(TestImage(13, 6, format).get(), source.get()), NADREL_ERROR_PARAM);
  }
}

TEST(ImageCopy, RefusesToBecomeACopyOfAViewOfItsOwnBlock) {
  TestHeap heap(1 << 16);
  const TestImage source = TestImage::random(8, 8, kFormatUint8);
  ScopedImage owned(heap);
  ASSERT_EQ(nad_Image_copy(owned.get(), source.get()), NADREL_OK);
  nad_Image view = {};
  ASSERT_EQ(nad_Image_initSubImage(&view, owned.get(), 2, 2, 4, 4), NADREL_OK);
  EXPECT_EQ(nad_Image_copy(owned.get(), &view), NADREL_ERROR_PARAM);
  EXPECT_TRUE(samePixels(*owned, *source));
}

TEST(ImageCopy, MovesARectangleOnTheChromaGrid) {
  const TestImage source = TestImage::random(8, 8, kNv12);
  TestImage destination(8, 6, kNv12);
  TestImage expected = destination;
  for (int y = 0; y < 2; ++y) std::copy_n(&source.plane().at(2, 4 + y), 4, &expected.plane().at(4, 2 + y));
  std::copy_n(&source.plane(1).at(2, 2), 4, &expected.plane(1).at(4, 1));

  const auto copy = [&](int32_t x, int32_t y, nad_Rect rect) {
    return nad_Image_partialCopy(destination.get(), source.get(), x, y, &rect);
  };
  EXPECT_EQ(copy(4, 2, {2, 4, 6, 6}), NADREL_OK);
  EXPECT_EQ(copy(1, 1, {2, 2, 2, 6}), NADREL_OK);
  EXPECT_EQ(copy(0, 1, {0, 0, 2, 2}), NADREL_ERROR_PARAM);
  EXPECT_EQ(copy(0, 0, {1, 0, 3, 2}), NADREL_ERROR_PARAM);
  EXPECT_EQ(copy(6, 0, {0, 0, 4, 2}), NADREL_ERROR_PARAM);
  EXPECT_TRUE(samePixels(*destination, *expected));

  destination.get()->format = kFormatNone;
  EXPECT_EQ(copy(0, 0, {0, 0, 2, 2}), NADREL_ERROR_PARAM);
}

}  // namespace
}  // namespace nadrel
