/*
 * Checks the interpolator's rectangle, grid and nearest-pixel paths for each filter and sample
 * depth they serve. RectModel and CellPixelModel compute one destination pixel at a time with the
 * same fixed-point steps and rounding as the paths they stand for, and the results must agree
 * exactly. Other tests need no model: they look at the tap tables, at copies and constant images,
 * at a smooth picture within a tolerance, and at input that has to be skipped or refused. Where a
 * thread pool is used, its output must equal that of a run without one.
 */
#include "render/resample/interpolator.h"

#include <numeric>

#include "image/descriptor/scoped_image.h"
#include "render/grid/test_grid.h"
#include "render/resample/cell_stepper.h"
#include "render/resample/resampling_fixtures.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

constexpr auto processWithRect = nad_FineRenderer_Interpolator_processWithRect;
constexpr auto processWithGrid = nad_FineRenderer_Interpolator_processWithGrid;
constexpr auto processNearest = nad_FineRenderer_Interpolator_processNNWithAffineMvec8Real;

/// Calls check(interpolator) for every algorithm up to `last` at each depth that it serves.
void forEachFilter(uint32_t last, auto check) {
  TestHeap heap(2 << 20);
  for (const int32_t format : {kFormatUint8, kFormatUint16}) {
    for (uint32_t algorithm = 0; algorithm <= last; ++algorithm) {
      // The algorithms after Lanczos have no 16-bit form, so the tables that tests index by
      // algorithm need just four entries at that depth.
      if (format == kFormatUint16 && algorithm > kInterpolationLanczos) continue;
      SCOPED_TRACE(testing::Message() << "format " << format << ", algorithm " << algorithm);
      TestInterpolator interpolator(heap, format, algorithm);
      check(interpolator);
    }
  }
}

/// The rectangle path, one pixel at a time.
struct RectModel {
  const nad_FineRenderer_Interpolator& filter;
  Component src;
  nad_Rect rect;
  int64_t width;
  int64_t height;

  int64_t operator()(int64_t i, int64_t j) const {
    const int64_t span = rect.width();
    const int64_t y = rect.top + rect.height() * j / height;
    // The box filter rounds its row position to the nearest 1/128 before it drops the fraction,
    // whereas y above is truncated.
    const int64_t boxRow = (rect.top + (2 * j * rect.height() + height) / (2 * height)) >> 7;
    if (src.level() == 1) {
      // At 8 bits the column position has 16 fractional bits, and its step is truncated once
      // before it is multiplied. A span of 5120 over 80 columns gives 32768, half a pixel.
      const int64_t u = rect.left * 512 + i * (span * 512 / width);
      // Columns of the 8-bit box are rounded to the nearest pixel while its rows are rounded down;
      // at 16 bits both are rounded down.
      return filter.algorithm == kInterpolationBox ? src((u + 32768) >> 16, boxRow) : narrow(u >> 9, y, bandTop(j));
    }
    // A span that divides evenly needs its own case. For 5120 over 80 the truncated reciprocal
    // would give a step just below 64, and column 1 would land on phase 63 instead of 64.
    const int64_t step = span % width == 0 ? (span / width) << 30 : (1 << 30) / (2 * width) * 2 * span;
    const int64_t x = rect.left + (i * step >> 30);
    return filter.algorithm == kInterpolationBox ? src(x >> 7, boxRow) : wide(x, y);
  }

  /// The source row at which the band of destination row `j` begins, without a pool.
  int64_t bandTop(int64_t j) const {
    // There is one band for every 2073600 destination pixels, and at least one. A plane of 32768 x
    // 127 has two, the second from row 63 on.
    const int64_t bands = std::max<int64_t>(width * height / 2073600, 1);
    int64_t band = bands - 1;
    while (height * band / bands > j) --band;
    return (rect.top + rect.height() * (height * band / bands) / height) >> 7;
  }

  // Applies the four taps of the phase, from one pixel before the position to two after it. It
  // fits the filters of radius 2 alone, so the tent has to be handled before this is called.
  int64_t overTaps(int64_t position, auto term) const {
    int64_t sum = 0;
    for (int k = 0; k < 4; ++k) sum += term((position >> 7) - 1 + k, filter.taps1d[(position & 127) * 4 + k]);
    return sum;
  }

  // The 8-bit filters run across the rows first and then down. The result is not clamped here, and
  // a filter with negative taps can leave the range of 0 to 255.
  int64_t narrow(int64_t x, int64_t y, int64_t firstRow) const {
    const int64_t fx = x & 127, fy = y & 127;
    if (filter.algorithm == kInterpolationTent) {
      const auto across = [&](int64_t row) { return src(x >> 7, row) * (128 - fx) + src((x >> 7) + 1, row) * fx; };
      const int64_t h0 = across(y >> 7), h1 = across((y >> 7) + 1);
      if (fy == 0) return (h0 + 64) >> 7;
      // Phases 0 and 64 have shorter forms that round once, and the difference shows: h0 = 127 and
      // h1 = 0 give 0 here, but the general form below would give 1.
      if (fy == 64) return (h0 + h1 + 128) >> 8;
      return (((h0 * (128 - fy) + 128) >> 8) + ((h1 * fy + 128) >> 8) + 32) >> 6;
    }
    const auto across = [&](int64_t row) {
      const auto inside = [&](int64_t at) { return std::clamp<int64_t>(at, 0, src.height() - 1); };
      // The rows around the start of a band are rounded once after summing, the others tap by tap.
      // A pixel can thus depend on where its band begins, which is why firstRow has to be passed
      // in.
      if (inside(row) >= inside(firstRow - 1) && inside(row) <= inside(firstRow + 1))
        return (overTaps(x, [&](int64_t column, int tap) { return src(column, row) * tap; }) + 128) >> 8;
      return overTaps(x, [&](int64_t column, int tap) { return (src(column, row) * tap + 128) >> 8; });
    };
    // The row pass leaves 6 fractional bits, and the second pass keeps them until this last
    // rounding.
    return (overTaps(y, [&](int64_t row, int tap) { return (across(row) * tap + 8192) >> 14; }) + 32) >> 6;
  }

  int64_t wide(int64_t x, int64_t y) const {
    const auto pass = [&](int64_t position, auto at) -> int64_t {
      const int64_t f = position & 127;
      if (filter.algorithm == kInterpolationTent)
        return (f * at((position >> 7) + 1) + (128 - f) * at(position >> 7) + 64) >> 7;
      // At 16 bits each pass is truncated and clamped by itself, so overshoot from the first pass
      // never reaches the second.
      return std::clamp<int64_t>(overTaps(position, [&](int64_t index, int tap) { return at(index) * tap; }) >> 14, 0,
                                 65535);
    };
    // Down the columns first and then across, the reverse of the 8-bit order; with rounding in
    // between, the two orders are not interchangeable.
    return pass(x, [&](int64_t column) { return pass(y, [&](int64_t row) { return src(column, row); }); });
  }
};

/// The cell kernels, one pixel at a time.
struct CellPixelModel {
  const nad_FineRenderer_Interpolator& filter;
  Component src;
  nad_FineRenderer_Interpolator_CellArg cell;

  /// In 1/128 pixel.
  int64_t position(double Point2d::*axis, int64_t i, int64_t j) const {
    const int64_t w = cell.rect.width();
    const double h = cell.rect.height();
    const auto step = [&](int64_t span) { return span % w == 0 ? (span / w) << 30 : span * ((1 << 30) / w); };
    const auto exact = [&](int side) {
      const double top = cell.corners[side].*axis;
      return std::llround(128 * (top + (cell.corners[side + 2].*axis - top) * (j / h)));
    };
    // Unlike exact, this multiplies a rounded step by the row number, so its rounding error grows
    // down the cell.
    const auto stepped = [&](int side) {
      const double top = cell.corners[side].*axis;
      return std::llround(65536 * top) + j * std::llround(65536 * (cell.corners[side + 2].*axis - top) / h);
    };
    const bool isBox = filter.algorithm == kInterpolationBox || filter.algorithm == kInterpolationBoxFast;
    // The added half rounds to the nearest phase. The box gets a mere 64 of 2 to the 30th, enough
    // to offset a truncated step but not to round.
    if (src.level() > 1) return ((exact(0) << 30 | (isBox ? 64 : 1 << 29)) + i * step(exact(1) - exact(0))) >> 30;
    if (filter.radius == 2) return ((exact(0) << 9 | 256) + i * (step(exact(1) - exact(0)) >> 21)) >> 9;
    const int64_t left = stepped(0), right = stepped(1);
    if (filter.algorithm <= kInterpolationTent) {
      // Edges are rounded to 1/128 pixel. The box adds half a pixel as well, 33024 being 32768 +
      // 256, so that dropping the fraction later picks the nearest pixel: 3.3 gives 3 and 3.6
      // gives 4.
      const int64_t start = isBox ? (left + 33024) & ~511 : ((left + 256) & ~511) | 256;
      return (start + i * (step(((right + 256) >> 9) - ((left + 256) >> 9)) >> 21)) >> 9;
    }
    // The fast filters round their edges to 1/8 pixel instead, which is all that their 3-bit
    // weights can use.
    const int64_t start = isBox ? (left + 36864) & ~8191 : ((left + 4096) & ~8191) | 4096;
    return (start + i * (step(((right + 4096) >> 13) - ((left + 4096) >> 13)) >> 17)) >> 9;
  }

  int64_t operator()(int64_t column, int64_t row) const {
    const int64_t px = position(&Point2d::x, column - cell.rect.left, row - cell.rect.top);
    const int64_t py = position(&Point2d::y, column - cell.rect.left, row - cell.rect.top);
    const int64_t x = px >> 7, y = py >> 7, fx = px & 127, fy = py & 127;
    const auto across = [&](int64_t at, int64_t f, int one) { return (one - f) * src(x, at) + f * src(x + 1, at); };
    if (filter.radius == 2) {
      int64_t sum = 0;
      // The two-dimensional table holds 16 taps for each pair of phases, with the vertical phase
      // as the slower index.
      for (int k = 0; k < 16; ++k) sum += src(x - 1 + k % 4, y - 1 + k / 4) * filter.taps2d[(fy * 128 + fx) * 16 + k];
      return sum >> 14;
    }
    if (filter.algorithm == kInterpolationTentFast)
      return (across(y, fx >> 4, 8) * (8 - (fy >> 4)) + across(y + 1, fx >> 4, 8) * (fy >> 4) + 32) >> 6;
    if (filter.algorithm != kInterpolationTent) return src(x, y);
    // At 8 bits the upper and lower halves are rounded separately and then again as a sum; at 16
    // bits the whole is rounded once.
    const int64_t upper = across(y, fx, 128) * (128 - fy), lower = across(y + 1, fx, 128) * fy;
    return src.level() > 1 ? (upper + lower + 8192) >> 14 : (((upper + 128) >> 8) + ((lower + 128) >> 8) + 32) >> 6;
  }
};

TEST(Interpolator, TapsFollowTheirFilterAndSumToOne) {
  forEachFilter(kInterpolationTentFast, [](const TestInterpolator& filter) {
    const int count = 2 * filter.radius;
    const auto sumOf = [](const int16_t* taps, int size) { return std::accumulate(taps, taps + size, 0); };
    // At phase 0 the full weight lies on the pixel itself. A sum of 16384 at each phase is what
    // keeps constant areas constant.
    EXPECT_EQ(filter.taps1d[filter.radius - 1], 16384);
    for (int phase = 0; phase < 128; ++phase) ASSERT_EQ(sumOf(filter.taps1d + phase * count, count), 16384);
    for (int entry = 0; entry < 128 * 128; ++entry)
      ASSERT_EQ(sumOf(filter.taps2d + entry * count * count, count * count), 16384);
  });

  TestHeap heap;
  const auto halfway = [&](uint32_t algorithm) {
    const TestInterpolator filter(heap, kFormatUint8, algorithm);
    return std::vector<int>(filter.taps1d + 64 * 2 * filter.radius, filter.taps1d + 65 * 2 * filter.radius);
  };
  EXPECT_EQ(halfway(kInterpolationTent), (std::vector{8192, 8192}));
  EXPECT_EQ(halfway(kInterpolationCubic), (std::vector{-1024, 9216, 9216, -1024}));
  // 4 sqrt(2) / pi^2 and a ninth of it sum to more than one, and the first of the largest taps pays for that.
  EXPECT_EQ(halfway(kInterpolationLanczos), (std::vector{-1043, 9391 - 312, 9391, -1043}));
  const TestInterpolator lanczos(heap, kFormatUint8, kInterpolationLanczos);
  // At distance 0 the sine quotient would be 0 / 0, so the value has to come from a case of its
  // own.
  EXPECT_EQ(nad_FineRenderer_Interpolator_calcTap(&lanczos, 0), 1);
}

TEST(Interpolator, RectangleMatchesTheScalarModel) {
  const struct {
    int srcWidth, srcHeight, dstWidth, dstHeight;
    nad_Rect rect;
  } cases[] = {
      {70, 30, 53, 21, {397, 290, 8001, 3500}},    // Slightly reduced.
      {40, 20, 80, 40, {0, 0, 5120, 2560}},        // Doubled up to the border, so every other row is halfway.
      {90, 30, 43, 14, {130, 100, 11138, 3700}},   // Halved.
      {120, 30, 37, 9, {100, 50, 15000, 3700}},    // Two windows to a group.
      {200, 60, 21, 9, {100, 50, 25000, 7600}},    // Too wide for any window.
      {40, 20, 33, 17, {-900, -700, 6000, 3300}},  // Beyond every border.
      {40, 20, 35, 19, {4800, 2400, 130, 70}},     // Mirrored.
      {8, 8, 128, 128, {256, 256, 384, 384}},      // Every pair of phases.
      {5, 1, 7, 3, {0, 0, 640, 128}},              // Narrower than a window.
  };
  forEachFilter(kInterpolationLanczos, [&](const TestInterpolator& filter) {
    for (const auto& [srcWidth, srcHeight, dstWidth, dstHeight, rect] : cases) {
      const TestImage src = TestImage::random(srcWidth, srcHeight, filter.sampleFormat);
      TestImage dst(dstWidth, dstHeight, filter.sampleFormat), expected = dst;
      Component(*expected).generate(RectModel{filter, Component(*src), rect, dstWidth, dstHeight});
      ASSERT_EQ(processWithRect(&filter, dst.get(), src.get(), &rect, 0, 0), NADREL_OK);
      EXPECT_TRUE(samePixels(*dst, *expected)) << dstWidth;
      // Pixels beside the rows must survive, since a kernel that writes whole vectors could run
      // past the end of a row.
      EXPECT_TRUE(dst.paddingIsIntact());
    }
  });
}

TEST(Interpolator, BandsOfALargePlaneOpenAlikeOnAnyPool) {
  constexpr int kWidth = 32768, kHeight = 127;  // Just two bands without a pool.
  TestHeap heap;
  const TestPool pool(3);
  TestInterpolator filter(heap, kFormatUint8, kInterpolationCubic);
  // The source is much smaller than the plane, so neighbouring rows fall on many different phases.
  const TestImage src = TestImage::random(900, 60, kFormatUint8);
  const nad_Rect rect = {200, 150, 114000, 7300};
  TestImage alone(kWidth, kHeight, kFormatUint8), pooled = alone;
  ASSERT_EQ(processWithRect(&filter, alone.get(), src.get(), &rect, 0, 0), NADREL_OK);
  EXPECT_EQ(nad_FineRenderer_Interpolator_setPel(&filter, pool), NADREL_OK);
  ASSERT_EQ(processWithRect(&filter, pooled.get(), src.get(), &rect, 0, 0), NADREL_OK);
  EXPECT_TRUE(samePixels(*pooled, *alone));

  const RectModel model = {filter, Component(*src), rect, kWidth, kHeight};
  for (int y = 0; y < kHeight; ++y) {
    // The first 500 columns are enough to tell where a band opens, as that changes the rounding of
    // whole rows.
    for (int x = 0; x < 500; ++x)
      ASSERT_EQ(alone.plane().at(x, y), std::clamp<int64_t>(model(x, y), 0, 255)) << x << ", " << y;
  }
}

TEST(Interpolator, CellsMatchTheScalarModelAndStayInsideTheDestination) {
  // The cell reaches past the 41 x 25 destination by three columns left and right and by two rows
  // above and below, so drawing has to be clipped without moving the source positions.
  const nad_Rect area = {-3, -2, 44, 27};
  double srcX[] = {3.3, 55.71, 7.9, 50.2}, srcY[] = {6.45, 2.2, 36.6, 31.05};
  double dstX[] = {-3, 44, -3, 44}, dstY[] = {-2, -2, 27, 27};
  const nad_Renderer2_Grid grid = {2, 2, srcX, srcY, dstX, dstY};
  forEachFilter(kInterpolationTentFast, [&](const TestInterpolator& filter) {
    const TestImage src = TestImage::random(60, 40, filter.sampleFormat);
    TestImage dst(41, 25, filter.sampleFormat), expected = dst;
    CellPixelModel model = {filter, Component(*src), {area}};
    for (int corner = 0; corner < 4; ++corner) model.cell.corners[corner] = {srcX[corner], srcY[corner]};
    Component(*expected).generate(model);
    ASSERT_EQ(processWithGrid(&filter, dst.get(), src.get(), &grid, 0, 0), NADREL_OK);
    EXPECT_TRUE(samePixels(*dst, *expected));
    EXPECT_TRUE(dst.paddingIsIntact());
  });
}

TEST(Interpolator, OneToOneCopiesAndConstantsStayConstant) {
  TestHeap heap;
  forEachFilter(kInterpolationTentFast, [&](const TestInterpolator& filter) {
    TestImage src = TestImage::random(320, 20, filter.sampleFormat);
    TestImage dst(300, 11, filter.sampleFormat), expected = dst;
    const auto expectFromBothPaths = [&](const nad_Mvec8Real& map) {
      TestGrid grid(heap, boundsOf(*dst), 512);
      EXPECT_EQ(nad_Renderer2_Params_setMvec8Real(&grid, &map), NADREL_OK);
      // Clearing before each path keeps the result of the first from passing for that of the
      // second.
      dst.fill(0);
      EXPECT_EQ(processWithGrid(&filter, dst.get(), src.get(), &grid, 100, 50), NADREL_OK);
      EXPECT_TRUE(samePixels(*dst, *expected));
      if (filter.algorithm > kInterpolationLanczos) return;
      dst.fill(0);
      EXPECT_EQ(resampleAlongGrid(filter, *dst, *src, grid, 100, 50), NADREL_OK);
      EXPECT_TRUE(samePixels(*dst, *expected));
    };
    Component(*expected).generate([&](int x, int y) { return Component(*src)(x + 5, y + 3); });
    // The destination's origin lies at (100, 50) in the grid, so a shift by (105, 53) leaves one
    // of (5, 3).
    expectFromBothPaths(translationMvec({105, 53}));
    for (const uint8_t level : {1, 137, 255}) {
      src.fill(level);
      expected.fill(level);
      expectFromBothPaths(scalingMvec(0.93, 1.17, {103.3, 52.6}));
    }
  });
}

TEST(Interpolator, ReproducesASmoothPictureOnAnyPool) {
  // In levels of 8 bits, by algorithm. The boxes may be a pixel off, the table kernels truncate, and the two-lobe
  // Lanczos filter bends a ramp.
  constexpr double kTolerance[] = {12, 1.3, 1.7, 2.1, 12, 2.2};
  constexpr double kWideTolerance[] = {13, 0.35, 0.15, 0.5};
  TestHeap heap;
  const TestPool pool(3);
  forEachFilter(kInterpolationTentFast, [&](TestInterpolator& filter) {
    TestImage src(330, 250, filter.sampleFormat);
    Component(*src).paint([](int x, int y) { return waves(x, y); });
    const auto check = [&](const nad_Mvec8Real& map, int32_t cellSize) {
      TestImage dst(416, 320, filter.sampleFormat), pooled = dst;  // Large enough for two bands.
      TestGrid grid(heap, boundsOf(*dst), cellSize);
      EXPECT_EQ(nad_Renderer2_Params_setMvec8Real(&grid, &map), NADREL_OK);
      // The pool is removed first because the interpolator is shared by both calls of check, and
      // the earlier one left it set.
      EXPECT_EQ(nad_FineRenderer_Interpolator_setPel(&filter, nullptr), NADREL_OK);
      ASSERT_EQ(resampleAlongGrid(filter, *dst, *src, grid, 0, 0), NADREL_OK);
      const double error = Component(*dst).worstError([&](double x, double y) {
        const Point2d at = mapPoint(map, {x, y});
        return waves(at.x, at.y);
      });
      EXPECT_LT(error, (filter.sampleFormat == kFormatUint8 ? kTolerance : kWideTolerance)[filter.algorithm])
          << cellSize;
      EXPECT_EQ(nad_FineRenderer_Interpolator_setPel(&filter, pool), NADREL_OK);
      ASSERT_EQ(resampleAlongGrid(filter, *pooled, *src, grid, 0, 0), NADREL_OK);
      // Equality is demanded here, not closeness: splitting the work must not change a single
      // pixel.
      EXPECT_TRUE(samePixels(*pooled, *dst));
    };
    check(toMvec({0.7, -0.03, 20.3, 0.03, 0.7, 5.6, 0, 0, 1}), 32);
    // The filters after Lanczos are left out here, so the large cell is tried only with those that
    // the rectangle path serves too.
    if (filter.algorithm <= kInterpolationLanczos) check(scalingMvec(0.73, 0.71, {9.2, 7.7}), 512);
  });
}

TEST(Interpolator, GridSkipsOrRefusesCellsItCannotDraw) {
  TestHeap heap;
  const TestInterpolator cubic(heap, kFormatUint8, kInterpolationCubic);
  TestImage src(20, 20, kFormatUint8);
  src.fill(7);
  const auto drawnPixels = [&](nad_Result expected, auto alter) {
    // Cells of 8 over 16 x 12 give nine nodes and four cells, two of 64 pixels above two of 32.
    // The count of sevens then tells which cells were drawn.
    TestGrid grid(heap, {0, 0, 16, 12}, 8);
    const nad_Mvec8Real shift = translationMvec({1, 1});
    EXPECT_EQ(nad_Renderer2_Params_setMvec8Real(&grid, &shift), NADREL_OK);
    alter(grid);
    TestImage dst(16, 12, kFormatUint8, 0);
    EXPECT_EQ(processWithGrid(&cubic, dst.get(), src.get(), &grid, 0, 0), expected);
    return std::count(dst->planes[0], dst->planes[0] + 16 * 12, 7);
  };
  EXPECT_EQ(drawnPixels(NADREL_OK, [](TestGrid&) {}), 192);
  // The cubic filter reads one pixel before its position and two after it. Node 0 belongs to the
  // upper left cell alone, so moving it below 1 costs 64 of the 192 pixels.
  EXPECT_EQ(drawnPixels(NADREL_OK, [](TestGrid& grid) { grid.srcX[0] = 0.99; }), 128);
  EXPECT_EQ(drawnPixels(NADREL_OK, [](TestGrid& grid) { grid.srcY[0] = NAN; }), 128);
  // Column 18 would need column 20 of a source that ends at 19, so the lower right cell with its
  // 32 pixels is left out.
  EXPECT_EQ(drawnPixels(NADREL_OK, [](TestGrid& grid) { grid.srcX[8] = 18; }), 160);
  // A node on the cell's own left edge leaves the cell without width, which is skipped and not
  // reported as an error.
  EXPECT_EQ(drawnPixels(NADREL_OK, [](TestGrid& grid) { grid.dstX[8] = 8; }), 160);
  // A huge destination corner must be limited before it becomes an integer; the cell still covers
  // its part of the image.
  EXPECT_EQ(drawnPixels(NADREL_OK, [](TestGrid& grid) { grid.dstX[8] = grid.dstY[8] = 1e30; }), 192);
  // On the margin, where rounding to a phase would carry the last tap out of the source.
  EXPECT_EQ(drawnPixels(NADREL_OK, [](TestGrid& grid) { std::fill_n(grid.srcY, 9, 17.999); }), 192);
  // An uneven edge in the destination is an error, unlike the cases above, though part of the
  // image has been drawn by then.
  EXPECT_EQ(drawnPixels(NADREL_ERROR_PARAM, [](TestGrid& grid) { grid.dstY[0] = 1; }), 64);
}

TEST(Interpolator, NearestPathCropsWarpsOrDeclines) {
  TestHeap heap;
  for (const int32_t format : {kFormatUint8, kFormatUint16}) {
    const TestInterpolator filter(heap, format, kInterpolationBox);
    const TestImage src = TestImage::random(40, 30, format);
    uint32_t inRange = 0;
    ScopedImage view;
    view->width = 16;
    view->height = 8;
    // The corner at (3.5, 2.49) rounds to column 4 and row 2. Without a map the path copies
    // nothing and points the view into the source, so src has to outlive it.
    const nad_Rect rect = {448, 319, 448 + 16 * 128, 319 + 8 * 128};
    ASSERT_EQ(processNearest(&filter, view.get(), src.get(), &rect, nullptr, &inRange), NADREL_OK);
    EXPECT_EQ(inRange, 1U);
    EXPECT_EQ(view->planes[0], src.plane().row(2) + (format == kFormatUint8 ? 4 : 8));

    // A row's 15 pixels from first to last are spread over its 15 steps.
    TestImage dst(16, 8, format), expected = dst;
    const nad_Mvec8Real transposing = toMvec({0, 1, 10.25, 1, 0, 0.75, 0, 0, 1});
    // The crop offset is added before the map is applied: pixel (0, 0) goes to (2.49 + 10.25, 3.5
    // + 0.75), which rounds to column 13 and row 4.
    Component(*expected).generate([&](int x, int y) { return Component(*src)(y + 13, 4 + x); });
    ASSERT_EQ(processNearest(&filter, dst.get(), src.get(), &rect, &transposing, nullptr), NADREL_OK);
    EXPECT_TRUE(samePixels(*dst, *expected));

    for (const Point2d shift : {Point2d{20.5, 0}, {0, -2.5}, {NAN, 0}}) {
      const nad_Mvec8Real outside = translationMvec(shift);
      ASSERT_EQ(processNearest(&filter, dst.get(), src.get(), &rect, &outside, &inRange), NADREL_OK);
      // The call succeeds, reports 0 and leaves the destination as it was. Setting inRange back to
      // 1 makes the next pass prove that it was written again.
      EXPECT_EQ(std::exchange(inRange, 1), 0U);
      EXPECT_TRUE(samePixels(*dst, *expected));
    }
  }
}

TEST(Interpolator, NearestPathThroughAnIdentityIsACopyOfEveryColumn) {
  TestHeap heap(4 << 20);
  for (const int32_t format : {kFormatUint8, kFormatUint16}) {
    const TestInterpolator filter(heap, format, kInterpolationBox);
    const TestImage src = TestImage::random(820, 6, format);
    TestImage dst(816, 4, format), expected = dst;
    // The crop starts one pixel in and covers whole pixels. Over 816 columns a step slightly too
    // short would add up and repeat a column.
    const nad_Rect rect = {128, 128, 128 + 816 * 128, 128 + 4 * 128};
    Component(*expected).generate([&](int x, int y) { return Component(*src)(x + 1, y + 1); });
    ASSERT_EQ(processNearest(&filter, dst.get(), src.get(), &rect, &kIdentityMvec, nullptr), NADREL_OK);
    EXPECT_TRUE(samePixels(*dst, *expected)) << format;
  }
}

TEST(Interpolator, RefusesWhatItHasNoFilterFor) {
  TestHeap heap;
  TestImage src(20, 20, kFormatUint16), dst = src;
  const nad_Rect rect = {0, 0, 1280, 1280};
  const TestGrid grid(heap, boundsOf(*dst), 8);
  EmptyInterpolator empty(heap);
  EXPECT_EQ(nad_FineRenderer_Interpolator_init(&empty, 8, 8, 8, 8, kFormatUint8, 6, 1, 1, 0, 0), NADREL_ERROR_PARAM);
  // A refused init leaves no filter behind, so processing reports the state and not the
  // parameters.
  EXPECT_EQ(processWithRect(&empty, dst.get(), src.get(), &rect, 0, 0), NADREL_ERROR_STATE);
  // The fast filters are limited in two ways: they have no rectangle path, and no 16-bit form on
  // the grid path. Creating them at 16 bits is not itself refused.
  for (const uint32_t algorithm : {kInterpolationBoxFast, kInterpolationTentFast}) {
    const TestInterpolator narrow(heap, kFormatUint8, algorithm), wide(heap, kFormatUint16, algorithm);
    EXPECT_EQ(processWithRect(&narrow, dst.get(), src.get(), &rect, 0, 0), NADREL_ERROR_UNSUPPORTED);
    EXPECT_EQ(processWithGrid(&wide, dst.get(), src.get(), &grid, 0, 0), NADREL_ERROR_UNSUPPORTED);
  }
  EXPECT_EQ(nad_FineRenderer_Interpolator_getBufferSize(0, 100, 64, 80, 0), 800 + 6 * 64 * 11 + 541696U);
}

}  // namespace
}  // namespace nadrel
