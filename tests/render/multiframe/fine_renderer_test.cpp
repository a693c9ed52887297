/*
 * Films a synthetic scene from known, shaking positions, runs the frames through the renderer and
 * measures the output against the scene or a reference. `renderShot` sets the options,
 * initialises, feeds the frames in order and returns the last output; `errorOf` renders the clean
 * truth for that same last frame. Other tests drive the renderer directly to look at its estimated
 * transforms, its plain rendering path and its failures. The renderer carries history from frame
 * to frame, so two runs compare only if they were fed the same sequence.
 */
#include "render/multiframe/fine_renderer.h"

#include "render/grid/test_grid.h"
#include "render/multiframe/test_fine_renderer.h"
#include "render/resample/plane_renderer.h"
#include "support/test_pool.h"

namespace nadrel {
namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;
constexpr int kOutWidth = 192;
constexpr int kOutHeight = 128;

/// Where each frame of a shaky shot lies in the scene.
constexpr Point2d kShake[] = {{100, 100}, {104, 98}, {102, 102}, {98, 104}, {96, 100}, {100, 96}};

struct Shot {
  int32_t format = kFormatYuv420Semiplanar;
  int32_t frameCount = 5;
  int32_t motionModel = kFineMotionAffine;
  int32_t isSuperResolutionOff = 0;
  int32_t reliabilityThreshold = 40;
  double noise = 0;
  double zoom = 0;  ///< 0 for a slightly turned grid that crops at the scale of 1.
  int32_t workers = 0;
  uint8_t heapGarbage = 0xCD;
};

const sim::Scene& scene() {
  static const sim::Scene kScene;
  return kScene;
}

// Maps output to input. A 192 by 128 output reads x from about 30 to 225 and y from 30 to 162,
// inside the 256 by 192 frame.
constexpr nad_Mvec8Real kTurnedCrop = toMvec({1, -0.02, 33, 0.02, 1, 30, 0, 0, 1});

/// The last frame of the shot.
TestImage renderShot(const Shot& shot) {
  TestHeap heap(TestHeap::kDefaultSize, shot.heapGarbage);
  const TestPool pool(shot.workers);
  TestFineRenderer renderer(heap);
  EXPECT_EQ(nad_FineRenderer_setPel(&renderer, pool), NADREL_OK);
  EXPECT_EQ(nad_FineRenderer_setUVLocation(&renderer, 0, 0), NADREL_OK);
  renderer.motionModel = shot.motionModel;
  renderer.isSuperResolutionOff = shot.isSuperResolutionOff;
  renderer.reliabilityThreshold = shot.reliabilityThreshold;
  EXPECT_EQ(nad_FineRenderer_init(&renderer, kWidth, kHeight, kOutWidth, kOutHeight, shot.format, shot.frameCount),
            NADREL_OK);

  TestImage dst(kOutWidth, kOutHeight, shot.format);
  TestGrid grid(heap, boundsOf(*dst), 32);
  EXPECT_EQ(nad_Renderer2_Params_setMvec8Real(&grid, &kTurnedCrop), NADREL_OK);
  uint32_t seed = 0;
  // Six frames are more than the default history of five holds, so the oldest has to make way. A
  // single-frame shot is fed only the last position, so both kinds end on the same view.
  for (const Point2d origin : std::span(kShake).last(shot.frameCount == 1 ? 1 : std::size(kShake))) {
    // The seed restarts with each shot, so two shots with equal settings see the same noise.
    const TestImage src = filmScene(scene(), kWidth, kHeight, shot.format, origin, shot.noise, ++seed);
    EXPECT_EQ(shot.zoom > 0 ? nad_FineRenderer_processWithZoomRatio(&renderer, dst.get(), src.get(), shot.zoom)
                            : nad_FineRenderer_processWithGrid(&renderer, dst.get(), src.get(), &grid),
              NADREL_OK);
  }
  return dst;
}

/// The root-mean-square distance, in levels of 8 bits, from the clean scene behind the shot's last frame.
double errorOf(const TestImage& output, int plane) {
  const sim::Frame clean = scene().render(kOutWidth, kOutHeight, [](sim::Point at) {
    // Goes through the crop into the last frame, then by that frame's origin into the scene:
    // output (0, 0) is (33, 30) in the frame and (133, 126) in the scene. This holds only for
    // shots with a zoom of 0.
    const Point2d texel = mapPoint(kTurnedCrop, {at.x, at.y}) + std::end(kShake)[-1];
    return sim::Point{texel.x, texel.y};
  });
  const Component samples(*output, plane);
  double sum = 0;
  for (int y = 0; y < samples.height(); ++y) {
    for (int x = 0; x < samples.width(); ++x) {
      // The clean chroma is interleaved, so a row takes kOutWidth bytes. Plane 1 reads the first
      // byte of a pair, plane 2 the second.
      const int truth =
          plane == kPlaneLuma ? clean.lumaView().at(x, y) : clean.chroma()[y * kOutWidth + 2 * x + plane - 1];
      // Dividing by the level brings 10-bit samples to the 8-bit range of the truth.
      sum += std::pow(double(samples(x, y)) / samples.level() - truth, 2);
    }
  }
  return std::sqrt(sum / (samples.width() * samples.height()));
}

TEST(FineRenderer, FusingNoisyShiftedFramesComesCloserToTheScene) {
  const Shot shots[] = {{},
                        {.format = kFormatYuv420Planar, .motionModel = 0, .isSuperResolutionOff = 1},
                        {.format = kFormatYuv10b420Semiplanar}};
  for (Shot shot : shots) {
    SCOPED_TRACE(shot.format);
    shot.noise = 8;
    const TestImage fused = renderShot(shot);
    // The same frames at a threshold of 256 serve as the single-frame baseline. Fusion has to
    // bring the error of each plane at least 8 percent below it.
    shot.reliabilityThreshold = 256;
    const TestImage single = renderShot(shot);
    for (int plane = 0; plane < kPlaneCount; ++plane) {
      EXPECT_LT(errorOf(fused, plane), 0.92 * errorOf(single, plane)) << plane;
    }
  }
}

TEST(FineRenderer, FollowsTheShakeBackThroughItsHistory) {
  TestHeap heap;
  TestFineRenderer renderer(heap);
  TestImage dst(kOutWidth, kOutHeight, kFormatYuv420Planar);
  ASSERT_EQ(nad_FineRenderer_init(&renderer, kWidth, kHeight, kOutWidth, kOutHeight, dst->format, 6), NADREL_OK);
  for (const Point2d origin : kShake) {
    const TestImage src = filmScene(scene(), kWidth, kHeight, dst->format, origin);
    ASSERT_EQ(nad_FineRenderer_processWithZoomRatio(&renderer, dst.get(), src.get(), 1.5), NADREL_OK);
  }
  const auto missOf = [](const nad_Mvec8Real& transform, Point2d shift) {
    const Point2d miss = mapPoint(transform, {60, 50}) - Point2d{60, 50} - shift;
    return std::hypot(miss.x, miss.y);
  };
  for (int age = 1; age < 6; ++age) {
    for (int plane = 0; plane < kPlaneCount; ++plane) {
      // In the older frame a scene point is shifted by the difference of the two origins. For age
      // 1 that is (100, 96) - (96, 100) = (4, -4), and (2, -2) in the chroma planes.
      EXPECT_LT(missOf(renderer.channels[plane].transforms[age], (kShake[5] - kShake[5 - age]) / subsamplingOf(plane)),
                0.25);
      EXPECT_TRUE(renderer.channels[plane].isValid[age]);
    }
  }
  // The zoom of 1.5 does not enter: the motion is in pixels of the source's size.
  EXPECT_LT(missOf(renderer.superResolution.motion, kShake[5] - kShake[4]), 0.25);
}

TEST(FineRenderer, SuperResolutionFollowsACropThatMovesOverAStillScene) {
  TestHeap heap;
  TestFineRenderer renderer(heap);
  TestImage dst(kOutWidth, kOutHeight, kFormatYuv420Semiplanar);
  ASSERT_EQ(nad_FineRenderer_init(&renderer, kWidth, kHeight, kOutWidth, kOutHeight, dst->format, 3), NADREL_OK);
  // The same image is fed three times, so the only motion is that of the crop. In the last frame
  // column 60 shows source column 40 + 60 = 100, which lay at 100 - 30 = 70 in the frame before.
  const TestImage src = filmScene(scene(), kWidth, kHeight, dst->format, kShake[0]);
  for (const int32_t left : {20, 30, 40}) {
    constexpr int32_t kUnit = kPhaseCount;  // The rectangle is in 1/128 pixel.
    const nad_Rect crop = {left * kUnit, 20 * kUnit, (left + kOutWidth) * kUnit, (20 + kOutHeight) * kUnit};
    ASSERT_EQ(nad_FineRenderer_processWithRect(&renderer, dst.get(), src.get(), &crop), NADREL_OK);
  }
  // A pixel of this frame's work image lay 10 pixels further right in the last one's.
  const Point2d miss = mapPoint(renderer.superResolution.motion, {60, 50}) - Point2d{70, 50};
  EXPECT_LT(std::hypot(miss.x, miss.y), 0.25);
}

TEST(FineRenderer, OutputDependsOnNeitherThePoolNorTheHeapsPast) {
  const Shot shots[] = {
      {.noise = 3}, {.frameCount = 1, .zoom = 1}, {.format = kFormatYuv10b420Semiplanar, .zoom = 1.3}};
  for (Shot shot : shots) {
    const TestImage alone = renderShot(shot);
    shot.workers = 4;
    // Fills the heap with another byte, so that memory read before it is written would make the
    // two renders differ.
    shot.heapGarbage = 0x11;
    EXPECT_TRUE(samePixels(*renderShot(shot), *alone)) << shot.zoom;
    EXPECT_TRUE(alone.paddingIsIntact());
  }
}

TEST(FineRenderer, SharpeningLeavesSkippedCellsAlone) {
  TestHeap heap;
  TestFineRenderer renderer(heap);
  renderer.isSuperResolutionOff = 1;
  ASSERT_EQ(nad_FineRenderer_init(&renderer, 64, 64, 32, 16, kFormatYuv420Planar, 1), NADREL_OK);
  const TestImage src = TestImage::random(64, 64, kFormatYuv420Planar, 1);
  // The second shift is near enough to the border for the luma's filter to skip a cell, but not for the tent.
  for (const double shift : {-3.0, 0.5}) {
    const TestImage before = TestImage::random(32, 16, kFormatYuv420Planar, 2);
    // Starts as noise, since sharpening a blank cell would change nothing and hide the mistake.
    TestImage dst = before;
    TestGrid grid(heap, boundsOf(*dst), 16);
    // At -3 the first cell would read columns -3 to 13 and is skipped; the second reads 13 to 29
    // and is drawn.
    const nad_Mvec8Real map = translationMvec({shift, 20});
    EXPECT_EQ(nad_Renderer2_Params_setMvec8Real(&grid, &map), NADREL_OK);
    ASSERT_EQ(nad_FineRenderer_processWithGrid(&renderer, dst.get(), src.get(), &grid), NADREL_OK);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(std::memcmp(dst.plane().row(y), before.plane().row(y), 16), 0) << shift;
    EXPECT_FALSE(samePixels(*dst, *before));
  }
}

TEST(FineRenderer, RenderOnlyEqualsTheThreePlaneRenderer) {
  TestHeap heap;
  TestFineRenderer renderer(heap);
  Constructed<nad_Renderer3, nad_construct_Renderer3, nad_destruct_Renderer3> reference(heap);
  for (const int32_t format : {kFormatYuv420Planar, kFormatYvu420Semiplanar, kFormatYuv10b420Semiplanar}) {
    TestImage src = TestImage::random(80, 60, format), dst(48, 40, format), expected = dst;
    ASSERT_EQ(nad_FineRenderer_initForRendering(&renderer, 80, 60, 48, 40, format), NADREL_OK);
    ASSERT_EQ(nad_Renderer3_init(&reference, 80, 60, 48, 40, format), NADREL_OK);
    for (const int32_t normalizesContrast : {0, 1}) {
      // Taken anew each round, since the contrast is normalised in the source image itself.
      const TestImage before = src;
      renderer.normalizesContrast = normalizesContrast;
      // Goes before the reference, which then reads the source already normalised. The other way
      // round the two would draw different input.
      ASSERT_EQ(nad_FineRenderer_processWithZoomRatio(&renderer, dst.get(), src.get(), 1.7), NADREL_OK);
      ASSERT_EQ(nad_Renderer3_processWithZoomRatio(&reference, expected.get(), src.get(), 1.7), NADREL_OK);
      EXPECT_TRUE(samePixels(*dst, *expected)) << format;
      EXPECT_EQ(static_cast<bool>(samePixels(*src, *before)), !normalizesContrast);
    }
    // This init leaves motion detection and the work area unset.
    EXPECT_EQ(renderer.detector.frameCount, 0);
    EXPECT_EQ(renderer.workRect, nad_Rect{});
  }
}

TEST(FineRenderer, ExtraOutputShowsThePlainEnlargement) {
  TestHeap heap;
  TestFineRenderer renderer(heap);
  TestImage src = TestImage::random(96, 64, kFormatYuv420Semiplanar), dst(96, 64, src->format), extra = dst;
  Component(*src).paint([](int x, int y) { return waves(x, y); });
  renderer.extraOutput = extra.get();
  ASSERT_EQ(nad_FineRenderer_init(&renderer, 96, 64, 96, 64, src->format, 2), NADREL_OK);
  ASSERT_EQ(nad_FineRenderer_processWithZoomRatio(&renderer, dst.get(), src.get(), 2), NADREL_OK);
  // Each of the two unsharp masks can move a sample by a level; an offset of one pixel would be 7.
  EXPECT_LT(Component(*extra).worstError([](int x, int y) { return waves(24 + x / 2.0, 16 + y / 2.0); }), 4);
  EXPECT_EQ(Component(*extra, kPlaneSecondChroma).worstError(Component(*dst, kPlaneSecondChroma)), 0);
}

TEST(FineRenderer, ReportsBadArgumentsAndFailedTasks) {
  TestHeap heap;
  const TestPool pool(2);
  TestFineRenderer renderer(heap);
  EXPECT_EQ(nad_FineRenderer_setPel(&renderer, pool), NADREL_OK);
  EXPECT_EQ(nad_FineRenderer_setInterpolationAlgorithm(&renderer, kInterpolationBoxFast, kInterpolationBox), NADREL_OK);
  const TestImage src(64, 64, kFormatYuv420Semiplanar);
  TestImage dst = src, planar(64, 64, kFormatYuv420Planar);
  const auto init = [&](int32_t width, int32_t format, int32_t count) {
    return nad_FineRenderer_init(&renderer, width, 64, 64, 64, format, count);
  };
  // In 1/128 pixel, 4096 is 32, so the default is the upper left quarter of the source.
  const auto process = [&](TestImage& to, const nad_Rect& rect = {0, 0, 4096, 4096}) {
    return nad_FineRenderer_processWithRect(&renderer, to.get(), src.get(), &rect);
  };
  EXPECT_EQ(init(63, src->format, 2), NADREL_ERROR_PARAM);
  EXPECT_EQ(init(64, src->format, 0), NADREL_ERROR_PARAM);
  EXPECT_EQ(init(64, src->format, 18), NADREL_ERROR_PARAM);
  EXPECT_EQ(init(64, kFormatYuv422Planar, 2), NADREL_ERROR_UNSUPPORTED);
  // The longest history that is accepted, one less than the count refused above.
  ASSERT_EQ(init(64, src->format, 17), NADREL_OK);
  EXPECT_EQ(process(planar), NADREL_ERROR_PARAM);
  // Starts at 20000 / 128 = 156.25, beyond the 64 pixels of the source.
  EXPECT_EQ(process(dst, {20000, 0, 24096, 4096}), NADREL_ERROR_PARAM);
  // The destination and the rectangle pass now; this error comes from the drawing itself and still
  // has to reach the caller.
  EXPECT_EQ(process(dst), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(init(64, kFormatUint8, 2), NADREL_ERROR_UNSUPPORTED);
  // A failed init also ends the working state that the earlier one had set up.
  EXPECT_EQ(process(dst), NADREL_ERROR_STATE);
}

TEST(FineRenderer, SurvivesAShortHeap) {
  for (const int32_t format : {kFormatYuv420Semiplanar, kFormatYuv10b420Semiplanar}) {
    const TestImage src = filmScene(scene(), 40, 32, format, {});
    // Lives outside the scenario, so its memory does not come from the heap that is made to fail.
    TestImage dst = src;
    const auto scenario = [&](nad_Env* heap) {
      // Made anew in each run, so its destructor also has to clean up after an init that stopped
      // half-way.
      TestFineRenderer renderer(heap);
      EXPECT_EQ(nad_FineRenderer_setInterpolationAlgorithm(&renderer, kInterpolationBox, kInterpolationBox), NADREL_OK);
      renderer.reliabilityThreshold = -1;
      NAD_TRY(nad_FineRenderer_init(&renderer, 40, 32, 40, 32, format, 2));
      return nad_FineRenderer_processWithZoomRatio(&renderer, dst.get(), src.get(), 1.5);
    };
    expectEveryAllocationFailureIsHandled(scenario, 2 << 20);
  }
}

}  // namespace
}  // namespace nadrel
