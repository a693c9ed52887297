/*
 * Tests the life of an image descriptor: allocating a block, wrapping caller memory, making views
 * and copying pixels. TestHeap shows through its used size whether a block was released, and
 * TestImage supplies padded images whose padding can be checked after a write. Views share the
 * pitches of their source and record in leadingColumns and leadingRows how far inside a unit of
 * shared samples they start. The copy tests rely on that phase, since a copy is refused when a
 * view starts inside a unit.
 */
#include "image/descriptor/image.h"

#include <random>
#include <vector>

#include "image/descriptor/scoped_image.h"
#include "support/guard_page.h"
#include "support/test_heap.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

constexpr int32_t kNv12 = kFormatYuv420Semiplanar;
constexpr int32_t kYuyv = NADREL_IMAGE_FORMAT_YUV422_YUYV;
constexpr int32_t kBayer10Packed = NADREL_IMAGE_FORMAT_BAYER10_M8L2PACKED_RGGB;

/// The samples of pixel (x, y), read one by one from an image that starts at the start of its units: Y, U and V, or
/// the 10-bit value of a BAYER10_M8L2PACKED pixel (its eight high bits, then two low bits in the fifth byte of its
/// group of four).
std::array<int, 3> pixelAt(const nad_Image& image, int x, int y) {
  // The offsets below count from the first byte of a unit, so a view with a phase would be read at
  // the wrong samples.
  EXPECT_EQ(image.leadingColumns + image.leadingRows, 0);
  const auto byte = [&](int plane, int row, int column) {
    return int{image.planes[plane][row * image.pitches[plane] + column]};
  };
  switch (image.format) {
    case kYuyv:
      // Two pixels share four bytes: pixel 3 has its luma in byte 6 and takes U and V from bytes 5
      // and 7.
      return {byte(0, y, 2 * x), byte(0, y, x / 2 * 4 + 1), byte(0, y, x / 2 * 4 + 3)};
    case kNv12:
      // A 2 x 2 square shares one chroma pair, so pixel (3, 1) reads bytes 2 and 3 of chroma row
      // 0.
      return {byte(0, y, x), byte(1, y / 2, x / 2 * 2), byte(1, y / 2, x / 2 * 2 + 1)};
    case kBayer10Packed:
      // Pixel 6 is the third of the second group: its high bits are in byte 7, and its low bits
      // are bits 4 and 5 of byte 9.
      return {byte(0, y, x / 4 * 5 + x % 4) << 2 | (byte(0, y, x / 4 * 5 + 4) >> (2 * (x % 4)) & 3), 0, 0};
    default:
      ADD_FAILURE() << "no reader for format " << image.format;
      return {};
  }
}

TEST(Image, KeepsItsBlockOnlyWhileTheByteSizeStays) {
  TestHeap heap(1 << 20);
  ScopedImage image(heap);
  ASSERT_EQ(image.allocate(640, 480, kNv12), NADREL_OK);
  uint8_t* block = image->planes[0];
  block[7] = 42;

  // 640 x 480 at 12 bits a pixel and 640 x 360 at 16 bits both take 460800 bytes, so the block
  // stays and only the planes and pitches are laid out anew. The mark in byte 7 proves that
  // nothing was cleared or moved.
  ASSERT_EQ(image.allocate(640, 360, kFormatYuv422Planar), NADREL_OK);
  EXPECT_EQ(std::to_array(image->planes), (std::array{block, block + 230400, block + 345600}));
  EXPECT_EQ(std::to_array(image->pitches), (std::array{640, 320, 320}));
  EXPECT_EQ(block[7], 42);

  // The 6000000 bytes needed exceed the heap of 2^20. The old block is gone after the failure too,
  // so the descriptor must not keep pointers into it.
  EXPECT_EQ(image.allocate(2000, 2000, kNv12), NADREL_ERROR_MALLOC);
  EXPECT_EQ(std::to_array(image->planes), (std::array<uint8_t*, 3>{}));
  EXPECT_EQ(heap.usedSize(), 0U);
}

TEST(Image, WrapsCallerMemoryAndReleasesWhatItOwned) {
  TestHeap heap(4096);
  ScopedImage image(heap);
  uint8_t memory[24];
  ASSERT_EQ(image.allocate(4, 4, kFormatUint8), NADREL_OK);
  // For a format of one plane the argument is the pixel address itself. Wrapping it has to release
  // the block allocated above, or that block would leak once its pointer is overwritten.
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
  // With two planes the pitches follow directly after the second pointer. Reading this record as
  // one of three planes would take the pitch bytes for a pointer, so the third plane has to come
  // out null and its pitch 0.
  ASSERT_EQ(nad_Image_initWithPitch(image.get(), 3, 2, reinterpret_cast<nad_ImagePlanes*>(&record), kNv12), NADREL_OK);
  EXPECT_EQ(std::to_array(image->planes), (std::array<uint8_t*, 3>{memory, memory + 16}));
  EXPECT_EQ(std::to_array(image->pitches), (std::array{8, 6, 0}));
  // For a format of several planes the same argument is an array of plane pointers instead. No
  // pitches are given, so the minimum applies: width 3 rounds up to 4 for both planes.
  ASSERT_EQ(nad_Image_init(image.get(), 3, 2, record.planes, kNv12), NADREL_OK);
  EXPECT_EQ(image->planes[1], memory + 16);
  EXPECT_EQ(std::to_array(image->pitches), (std::array{4, 4, 0}));

  // Luma takes 4 x 4 bytes and each chroma plane 2 x 2, so 24 bytes are the least that 3 x 3
  // pixels need and 23 are too few.
  EXPECT_EQ(nad_Image_initByBuffer(image.get(), 3, 3, memory, 23, kFormatYuv420Planar), NADREL_ERROR_PARAM);
  ASSERT_EQ(nad_Image_initByBuffer(image.get(), 3, 3, memory, 24, kFormatYuv420Planar), NADREL_OK);
  EXPECT_EQ(std::to_array(image->planes), (std::array<uint8_t*, 3>{memory, memory + 16, memory + 20}));
}

TEST(Image, RefusesImpossibleSizesAndFormatsUnchanged) {
  TestHeap heap(4096);
  ScopedImage image(heap);
  ASSERT_EQ(image.allocate(4, 4, kFormatUint8), NADREL_OK);
  uint8_t memory[16];
  // The last two sizes test overflow: 65536 x 65536 is 2^32 bytes, and 2^60 pixels of 16 bytes are
  // 2^64, which wraps to 0 even in 64 bits.
  constexpr std::array<int32_t, 3> kCases[] = {
      {-1, 1, kFormatUint8}, {1, -1, kFormatUint8},        {1, 1, -1},
      {1, 1, kFormatCount},  {65536, 65536, kFormatUint8}, {1 << 30, 1 << 30, NADREL_IMAGE_FORMAT_RGBA32F}};
  for (const auto& [width, height, format] : kCases) {
    EXPECT_EQ(image.allocate(width, height, format), NADREL_ERROR_PARAM);
    EXPECT_EQ(nad_Image_init(image.get(), width, height, memory, format), NADREL_ERROR_PARAM);
    EXPECT_EQ(nad_Image_initByBuffer(image.get(), width, height, memory, 16, format), NADREL_ERROR_PARAM);
    // The 4 x 4 image from before the loop must survive a refusal, so arguments have to be checked
    // before the old block is given up.
    EXPECT_EQ(image->width, 4);
  }
  // A descriptor cannot be both the source and the result of a view.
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
      // A plane that the format lacks is null in both images and has pitch 0, so its expected
      // distance is 0 as well.
      EXPECT_EQ(view.planes[plane] - source->planes[plane],
                (plane ? chromaRow : 3) * source->pitches[plane] + bytes[plane]);
    }
  }
}

TEST(ImageView, OfAViewIsTheViewOfTheFirstSource) {
  // An outer view at (7, 3), then an inner one at `inner`; the phase is that of the outer view.
  constexpr struct {
    int32_t format;
    std::array<uint8_t, 2> phase;
  } kCases[] = {{35, {0, 0}},    {44, {1, 0}}, {kYuyv, {1, 0}},         {47, {1, 1}},
                {kNv12, {1, 1}}, {53, {1, 1}}, {kBayer10Packed, {3, 0}}};
  using InitView = decltype(nad_Image_initSubImage)*;
  constexpr InitView kViews[] = {nad_Image_initSubImage, nad_Image_initSubImageY, nad_Image_initSubImageU,
                                 nad_Image_initSubImageV, nad_Image_initSubImageUV};
  for (const auto& [format, phase] : kCases) {
    SCOPED_TRACE(format);
    const TestImage source(16, 8, format);
    nad_Image outer = {};
    ASSERT_EQ(nad_Image_initSubImage(&outer, source.get(), 7, 3, 9, 5), NADREL_OK);
    // The phase is the remainder of the corner within a unit: column 7 leaves 1 in a pair and 3 in
    // a group of four, and row 3 leaves 1 where two rows share chroma.
    EXPECT_EQ((std::array{outer.leadingColumns, outer.leadingRows}), phase);
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 1}, {2, 0}, {0, 1}, {3, 3}, {5, 2}}) {
      for (const InitView initView : kViews) {
        nad_Image direct = {};
        // The rectangle stays inside the source for all offsets, as 7 + 5 + 4 = 16 and 3 + 3 + 2 =
        // 8, so a failure here means that the format has no such view.
        if (initView(&direct, source.get(), 7 + x, 3 + y, 4, 2) != NADREL_OK) continue;
        nad_Image inner = {};
        // The phase of the outer view must be added before dividing. For NV12 at (1, 1) the sum is
        // (8, 4), which is chroma pair 4 in row 2, while halving 7 and 1 separately would give
        // pair 3.
        ASSERT_EQ(initView(&inner, &outer, x, y, 4, 2), NADREL_OK);
        EXPECT_EQ(std::to_array(inner.planes), std::to_array(direct.planes)) << x << ", " << y;
        EXPECT_EQ((std::array{inner.leadingColumns, inner.leadingRows}),
                  (std::array{direct.leadingColumns, direct.leadingRows}));
        EXPECT_EQ((std::array{inner.width, inner.height, inner.format}),
                  (std::array{direct.width, direct.height, direct.format}));
      }
    }
  }
}

TEST(ImageView, ExistsForExactlyItsFormats) {
  for (int32_t format = 1; format < kFormatCount; ++format) {
    const TestImage source(12, 4, format);
    // The rectangle is the whole image from its origin, so neither its position nor its size can
    // be the reason for a refusal.
    const auto check = [&](auto initView, bool expected) {
      nad_Image view = {};
      EXPECT_EQ(initView(&view, source.get(), 0, 0, 12, 4), expected ? NADREL_OK : NADREL_ERROR_UNSUPPORTED) << format;
    };
    const auto isIn = [&](std::initializer_list<int> list) { return std::ranges::count(list, format) > 0; };
    check(nad_Image_initSubImage, !isIn({23, 51, 65, 66, 90}) && (format < 54 || format > 63));
    // These are format 1 and the formats of the two lists below. No format is in both of those,
    // because V is either a plane of its own or interleaved with U. A new format with separate
    // planes has to be added here and to one of them.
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

    // Columns 3 to 10 go one past the width of 10. In the next call x + width would overflow a
    // 32-bit integer, so the bounds check must not form that sum in 32 bits.
    EXPECT_EQ(test.initView(&view, source.get(), 3, 3, 8, 5), NADREL_ERROR_PARAM);
    EXPECT_EQ(test.initView(&view, source.get(), INT32_MAX, 0, 2, 2), NADREL_ERROR_PARAM);
    // An empty rectangle may lie right at the edge, and its view gets a null plane instead of an
    // address past the row.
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
    // The pixels pass through two blocks that the copy allocates itself and end in memory with a
    // padding of 4, so each copy joins different owners or pitches. The odd size leaves units at
    // the right and bottom edges only partly used.
    ASSERT_EQ(nad_Image_copy(owned.get(), source.get()), NADREL_OK);
    ASSERT_EQ(nad_Image_copy(second.get(), owned.get()), NADREL_OK);
    ASSERT_EQ(nad_Image_copy(padded.get(), second.get()), NADREL_OK);
    EXPECT_TRUE(samePixels(*padded, *source));
    EXPECT_TRUE(padded.paddingIsIntact());
    // Memory that is only wrapped cannot be resized, so another height is an error here, while the
    // empty owners above took the size of their source.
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
  // Becoming 4 x 4 would replace the 64-byte block with one of 16 bytes and so free the pixels
  // that the view still has to read.
  EXPECT_EQ(nad_Image_copy(owned.get(), &view), NADREL_ERROR_PARAM);
  EXPECT_TRUE(samePixels(*owned, *source));
}

/// An image of random pixels at the minimum pitches in memory of exactly its size, which ends at an unreadable page.
class ImageBeforeAGuardPage {
 public:
  ImageBeforeAGuardPage(int32_t width, int32_t height, int32_t format)
      : bytes_(nad_Image_getSize(width, height, format, NADREL_IMAGE_SIZE_ALL)), memory_(bytes_) {
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::generate_n(static_cast<uint8_t*>(memory_.get()), bytes_, [&] { return static_cast<uint8_t>(random()); });
    EXPECT_EQ(nad_Image_initByBuffer(&image_, width, height, memory_.get(), bytes_, format), NADREL_OK);
  }

  nad_Image* get() { return &image_; }
  /// A descriptor of a copy of the pixels as they are now.
  nad_Image snapshot(std::vector<uint8_t>& storage) const {
    storage.assign(static_cast<uint8_t*>(memory_.get()), static_cast<uint8_t*>(memory_.get()) + bytes_);
    nad_Image copy = {};
    EXPECT_EQ(nad_Image_initByBuffer(&copy, image_.width, image_.height, storage.data(), bytes_, image_.format),
              NADREL_OK);
    return copy;
  }

 private:
  // This must stay declared before memory_, which is constructed with its value.
  int32_t bytes_;
  BufferBeforeAGuardPage memory_;
  nad_Image image_ = {};
};

TEST(ImageCopy, MovesAViewPixelForPixelOrRefusesOneThatStartsInsideAUnit) {
  // Views that reach the bottom right corner of a 16 x 4 image in memory of exactly its size, made as a view at
  // `outer` and a view of that at `inner`.
  constexpr struct {
    int32_t format;
    std::array<int32_t, 2> outer, inner;
    bool copies;
  } kCases[] = {{kYuyv, {11, 0}, {0, 0}, false},         {kYuyv, {11, 1}, {1, 1}, true},
                {kYuyv, {10, 1}, {0, 0}, true},          {kNv12, {3, 0}, {0, 0}, false},
                {kNv12, {2, 3}, {0, 0}, false},          {kNv12, {3, 1}, {3, 1}, true},
                {kNv12, {2, 2}, {0, 0}, true},           {kBayer10Packed, {1, 0}, {0, 0}, false},
                {kBayer10Packed, {2, 0}, {0, 0}, false}, {kBayer10Packed, {3, 1}, {0, 0}, false},
                {kBayer10Packed, {5, 0}, {0, 0}, false}, {kBayer10Packed, {1, 1}, {3, 0}, true},
                {kBayer10Packed, {4, 0}, {0, 0}, true},  {kBayer10Packed, {8, 3}, {0, 0}, true}};
  constexpr int32_t kWidth = 16, kHeight = 4;
  TestHeap heap(1 << 16);
  // One case each, so that a failed assertion ends only its own.
  const auto check = [&](const auto& test) {
    const int32_t x = test.outer[0] + test.inner[0], y = test.outer[1] + test.inner[1];
    const int32_t width = kWidth - x, height = kHeight - y;
    SCOPED_TRACE(testing::Message() << test.format << " at " << x << ", " << y);
    const auto viewOf = [&](nad_Image& view, nad_Image* image) {
      nad_Image outer = {};
      // The outer view is larger by the inner corner, so both views end at the last pixel, where a
      // read or write beyond the image hits the guard page.
      ASSERT_EQ(nad_Image_initSubImage(&outer, image, test.outer[0], test.outer[1], width + test.inner[0],
                                       height + test.inner[1]),
                NADREL_OK);
      ASSERT_EQ(nad_Image_initSubImage(&view, &outer, test.inner[0], test.inner[1], width, height), NADREL_OK);
    };

    // Read.
    ImageBeforeAGuardPage source(kWidth, kHeight, test.format);
    nad_Image sourceView = {};
    viewOf(sourceView, source.get());
    ScopedImage owned(heap);
    const TestImage untouched = TestImage::random(width, height, test.format);
    // This is a copy with its own pixels, so `untouched` still holds the original values for the
    // comparisons below and as the source of the write.
    TestImage wrapping = untouched;
    if (!test.copies) {
      EXPECT_EQ(nad_Image_copy(owned.get(), &sourceView), NADREL_ERROR_PARAM);
      EXPECT_EQ(owned->planes[0], nullptr);
      // A refusal must come before any allocation, so the heap stays empty.
      EXPECT_EQ(heap.usedSize(), 0U);
      EXPECT_EQ(nad_Image_copy(wrapping.get(), &sourceView), NADREL_ERROR_PARAM);
      EXPECT_TRUE(samePixels(*wrapping, *untouched));
      EXPECT_TRUE(wrapping.paddingIsIntact());
    } else {
      ASSERT_EQ(nad_Image_copy(owned.get(), &sourceView), NADREL_OK);
      ASSERT_EQ(nad_Image_copy(wrapping.get(), &sourceView), NADREL_OK);
      EXPECT_TRUE(wrapping.paddingIsIntact());
      std::vector<uint8_t> storage;
      // Pixels are compared in the coordinates of the whole image, because pixelAt cannot read a
      // view that starts inside a unit.
      const nad_Image parent = source.snapshot(storage);
      for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
          ASSERT_EQ(pixelAt(*owned, column, row), pixelAt(parent, x + column, y + row)) << column << ", " << row;
          ASSERT_EQ(pixelAt(*wrapping, column, row), pixelAt(parent, x + column, y + row)) << column << ", " << row;
        }
      }
    }

    // Write.
    ImageBeforeAGuardPage destination(kWidth, kHeight, test.format);
    std::vector<uint8_t> before;
    const nad_Image original = destination.snapshot(before);
    nad_Image destinationView = {};
    viewOf(destinationView, destination.get());
    EXPECT_EQ(nad_Image_copy(&destinationView, untouched.get()), test.copies ? NADREL_OK : NADREL_ERROR_PARAM);
    for (int row = 0; row < kHeight; ++row) {
      for (int column = 0; column < kWidth; ++column) {
        // Pixels outside the view must keep their old values, including their chroma, and after a
        // refusal that holds for the whole image.
        const bool isInside = test.copies && column >= x && row >= y;
        ASSERT_EQ(pixelAt(*destination.get(), column, row),
                  isInside ? pixelAt(*untouched, column - x, row - y) : pixelAt(original, column, row))
            << column << ", " << row;
      }
    }
  };
  for (const auto& test : kCases) check(test);
}

TEST(ImageCopy, MovesARectangleOnTheChromaGrid) {
  const TestImage source = TestImage::random(8, 8, kNv12);
  TestImage destination(8, 6, kNv12);
  TestImage expected = destination;
  for (int y = 0; y < 2; ++y) std::copy_n(&source.plane().at(2, 4 + y), 4, &expected.plane().at(4, 2 + y));
  // Chroma moves at half the row numbers: the rectangle's row 4 is chroma row 2 and the target row
  // 2 is chroma row 1. Two pairs make the same 4 bytes as the luma of 4 pixels.
  std::copy_n(&source.plane(1).at(2, 2), 4, &expected.plane(1).at(4, 1));

  const auto copy = [&](int32_t x, int32_t y, nad_Rect rect) {
    return nad_Image_partialCopy(destination.get(), source.get(), x, y, &rect);
  };
  EXPECT_EQ(copy(4, 2, {2, 4, 6, 6}), NADREL_OK);
  // The rectangle has equal left and right edges, so it is empty and accepted even at an odd
  // target. The three calls after it fail for an odd target row, an odd left edge and columns that
  // reach 10 of 8.
  EXPECT_EQ(copy(1, 1, {2, 2, 2, 6}), NADREL_OK);
  EXPECT_EQ(copy(0, 1, {0, 0, 2, 2}), NADREL_ERROR_PARAM);
  EXPECT_EQ(copy(0, 0, {1, 0, 3, 2}), NADREL_ERROR_PARAM);
  EXPECT_EQ(copy(6, 0, {0, 0, 4, 2}), NADREL_ERROR_PARAM);
  // Comparing only after all the calls also shows that the empty and the refused ones wrote
  // nothing.
  EXPECT_TRUE(samePixels(*destination, *expected));

  destination.get()->format = kFormatNone;
  EXPECT_EQ(copy(0, 0, {0, 0, 2, 2}), NADREL_ERROR_PARAM);
}

}  // namespace
}  // namespace nadrel
