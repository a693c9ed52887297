// What the queries report is held against the frame that was rendered.

#include <cmath>

#include "motion/matrix3.h"
#include "sim/shake_meter.h"
#include "support/test_engine.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

using Handle = nadrel_MovieStabilizer*;

// With a delay of 2, the last of the 8 calls outputs the frame put in two calls earlier, so the
// last output belongs to clip[8 - 1 - 2], which is clip[5].
constexpr int kDelay = 2;
constexpr int kFrames = 8;

// Blends the four pixels around a fractional position: at (10.25, 4.5) it mixes columns 10 and 11
// with weight 0.25 in rows 4 and 5, then takes the mean of the two rows. The next column and row
// are read even where the fraction is 0, so a position must not be negative and must lie before
// the last column and row.
double lumaAt(const sim::Frame& frame, Point2d position) {
  const int x = static_cast<int>(position.x), y = static_cast<int>(position.y);
  const sim::LumaView luma = frame.lumaView();
  const auto alongRow = [&](int row) {
    return std::lerp(1.0 * luma.at(x, row), 1.0 * luma.at(x + 1, row), position.x - x);
  };
  return std::lerp(alongRow(y), alongRow(y + 1), position.y - y);
}

/// The mean difference in luma between the inner part of `frame` and what `other` shows at toOther(pixel).
double mismatch(const sim::Frame& frame, const sim::Frame& other, const std::function<Point2d(Point2d)>& toOther,
                int inset = 8) {
  double sum = 0, count = 0;
  // Samples every fifth pixel both ways; a 400x240 frame with an inset of 8 gives 77 by 45
  // samples. The inset is the room that toOther has for moving a pixel without leaving `other`.
  for (int y = inset; y < frame.height - inset; y += 5) {
    for (int x = inset; x < frame.width - inset; x += 5, ++count) {
      sum += std::abs(frame.lumaView().at(x, y) - lumaAt(other, toOther({1.0 * x, 1.0 * y})));
    }
  }
  // An inset that leaves no pixels gives 0 / 0, a NaN, on which both EXPECT_LT and EXPECT_GT fail,
  // so an empty comparison cannot pass.
  return sum / count;
}

double mismatch(const sim::Frame& frame, const sim::Frame& other, const double* toOther, int inset = 8) {
  return mismatch(
      frame, other, [&](Point2d pixel) { return mapPoint(matrixFrom(toOther), pixel); }, inset);
}

// Leads from the input to the output, the opposite direction to the matrix from getMvec. Each call
// asks the engine anew and so reflects its state at that moment, and a point that was cropped away
// fails the test.
std::function<Point2d(Point2d)> pointQuery(Handle engine) {
  return [engine](Point2d input) {
    int32_t isInside = 0;
    Point2d output{};
    EXPECT_OK(nadrel_MovieStabilizer_getPointAfterStabilize(engine, &isInside, &output.x, &output.y, input.x, input.y));
    EXPECT_TRUE(isInside);
    return output;
  };
}

sim::CameraSettings shaky(int64_t readout) {
  return {.width = 400, .height = 240, .readout = readout, .oisShare = 0.3, .motion = {.tremor = 0.8}};
}

TEST(EngineQueries, PointsAndGridsAgreeWithTheRenderedFrame) {
  const sim::HandheldCamera camera(shaky(20'000'000));
  const Clip clip = filmClip(camera, kFrames);
  TestEngine engine(camera, {.delay = kDelay, .configure = [](Handle handle) {
                               EXPECT_OK(nadrel_MovieStabilizer_setRenderingGridSize(handle, 48, 40));
                             }});
  const sim::Frame output = engine.run(clip).back();
  const sim::Frame& input = clip[kFrames - 1 - kDelay];
  // The wide inset of 60 keeps to input pixels that survive the crop, because pointQuery expects
  // each point to be inside the output.
  EXPECT_LT(mismatch(input, output, pointQuery(engine), 60), 1.5);

  SourceGrid sources(engine);
  ASSERT_EQ(sources.record.nx, 8);
  std::vector<nadrel_MovieStabilizer_Pixel> nodes(sources.points.size());
  nadrel_MovieStabilizer_RenderingGrid destinations = {sources.record.nx, sources.record.ny, {.pixels = nodes.data()}};
  ASSERT_OK(nadrel_MovieStabilizer_getRenderingSourceGrid(engine, &sources.record));
  ASSERT_OK(nadrel_MovieStabilizer_getRenderingGrid(engine, &destinations));
  for (size_t node = 0; node < nodes.size(); ++node) {
    // Nodes on the right and bottom borders sit at the output's width or height, one past its last
    // pixel, where there is no luma to read.
    if (nodes[node].x == output.width || nodes[node].y == output.height) continue;
    EXPECT_NEAR(output.lumaView().at(nodes[node].x, nodes[node].y),
                lumaAt(input, {sources.points[node].x, sources.points[node].y}), 4);
  }

  // Starts at 1 so that a query that leaves it untouched is noticed. Losing the input's corner to
  // the crop is an answer, not an error: the call itself succeeds.
  int32_t isInside = 1;
  double x = 0, y = 0;
  EXPECT_OK(nadrel_MovieStabilizer_getPointAfterStabilize(engine, &isInside, &x, &y, 0, 0));
  EXPECT_FALSE(isInside);
  --sources.record.ny;
  EXPECT_EQ(nadrel_MovieStabilizer_getRenderingSourceGrid(engine, &sources.record), NADREL_ERROR_PARAM);
  double matrix[9];
  // The matrix query needs an engine created with the separate matrix option, which this one
  // lacks.
  EXPECT_EQ(nadrel_MovieStabilizer_getStabilizationMatrix3x3(engine, matrix), NADREL_ERROR_UNSUPPORTED);
}

TEST(EngineQueries, WithAGlobalShutterOneMatrixIsTheWholeWarp) {
  const sim::HandheldCamera camera(shaky(0));
  Clip clip;
  for (int frame = 0; frame < kFrames; ++frame) clip.push_back(camera.film(frame, 1.2));
  TestEngine engine(camera, {.delay = kDelay, .configure = [](Handle handle) {
                               EXPECT_OK(nadrel_MovieStabilizer_setOutputImageSize(handle, 280, 168));
                               EXPECT_OK(nadrel_MovieStabilizer_setPreZoomRatio(handle, 1.2));
                             }});
  const sim::Frame output = engine.run(clip).back();

  // The matrix leads from output pixels to input pixels, so the output is the frame walked over
  // and the clip is the one looked up.
  nadrel_MovieStabilizer_Mvec warp;
  ASSERT_OK(nadrel_MovieStabilizer_getMvec(engine, &warp));
  EXPECT_LT(mismatch(output, clip[kFrames - 1 - kDelay], warp.matrix), 1.0);
  // A control for the measure: one pixel off both ways, the same warp has to come out clearly
  // worse. Without it a flat picture would pass whatever the matrix.
  const auto onePixelOff = [&](Point2d pixel) { return mapPoint(matrixFrom(warp.matrix), pixel) + Point2d{1, 1}; };
  EXPECT_GT(mismatch(output, clip[kFrames - 1 - kDelay], onePixelOff), 3.0);

  int32_t corners[8];
  double boundary[4];
  ASSERT_OK(nadrel_MovieStabilizer_getClippingQuadr(engine, corners));
  ASSERT_OK(nadrle_MovieStabilizer_getBoundaryRectDouble(engine, boundary));
  // Corners are x, y pairs that begin top left, top right; the pair at 6 and 7 is the bottom right
  // one. 279 is the last column of the 280 wide output, and whole numbers may be off by up to 0.5.
  const Point2d topRight = mapPoint(matrixFrom(warp.matrix), {279, 0});
  EXPECT_NEAR(corners[2], topRight.x, 0.5);
  EXPECT_NEAR(corners[3], topRight.y, 0.5);
  for (const auto& [edge, corner] : {std::pair{0, 0}, {1, 1}, {2, 6}, {3, 7}})
    EXPECT_NEAR(boundary[edge], corners[corner], 0.51);
}

TEST(EngineQueries, TheBoundaryOfAStillCameraIsWhatIsLeftAfterTheCallersCrop) {
  const sim::HandheldCamera camera({.width = 1920, .height = 1080, .motion = {.tremor = 0}});
  struct Case {
    int clipPercent;
    bool gridZoom, cropZoom;
    double totalZoom;
    std::array<int32_t, 4> expected;
  };
  // A clip of 80 percent keeps 1536x864 of 1920x1080, with margins of 192 and 108 on each side. A
  // total zoom of 2 halves that to 768x432 about the centre (960, 540), which gives 576 to 1344
  // across and 324 to 756 down. Grid zoom and crop zoom must not change the rectangle.
  for (const Case& c :
       {Case{100, false, true, 1, {0, 0, 1920, 1080}},  // The last row of cells is shorter.
        Case{80, false, true, 1, {192, 108, 1728, 972}}, Case{80, false, true, 2, {576, 324, 1344, 756}},
        Case{80, true, true, 2, {576, 324, 1344, 756}}, Case{80, false, false, 1, {192, 108, 1728, 972}}}) {
    TestEngine engine(camera, {.clipPercent = c.clipPercent, .delay = 0});
    EXPECT_OK(nadrel_MovieStabilizer_setGridZoomEnable(engine, c.gridZoom));
    EXPECT_OK(nadrel_MovieStabilizer_setDoCropZoom(engine, c.cropZoom));
    EXPECT_OK(nadrel_MovieStabilizer_setTotalZoomRatio(engine, c.totalZoom));
    if (!c.cropZoom) {
      EXPECT_OK(nadrel_MovieStabilizer_setOutputImageSize(engine, 1920, 1080));
    }
    nadrel_MovieStabilizer_Rect rect{};
    // The refusals differ by stage: before the start the engine is in the wrong state, after it
    // there is no stabilised frame yet to report on.
    EXPECT_EQ(nadrle_MovieStabilizer_getBoundaryRect(engine, &rect), NADREL_ERROR_STATE);
    ASSERT_OK(engine.start());
    EXPECT_EQ(nadrle_MovieStabilizer_getBoundaryRect(engine, &rect), NADREL_ERROR_PARAM);
    engine.feedSamples(0);
    engine.stampFrame(0);
    ASSERT_OK(nadrel_MovieStabilizer_stabilize(engine, nullptr));
    ASSERT_OK(nadrle_MovieStabilizer_getBoundaryRect(engine, &rect));
    EXPECT_EQ((std::array{rect.sx, rect.sy, rect.ex, rect.ey}), c.expected);
  }
}

TEST(EngineQueries, TheBoundaryFollowsTheFrameBeingOutputAcrossAZoomStepAndALensSwitch) {
  // With grid zoom off the boundary used to take the zoom and the lens of the newest frame, the delay's frames early.
  const sim::HandheldCamera still({.width = 400, .height = 240, .motion = {.tremor = 0}});
  // The step comes at frame 12 of 28. Calls 12 to 19 bring in frames from after the step while
  // they output frames 4 to 11 from before it, and that is where a mix-up of the newest frame with
  // the one being output shows.
  constexpr int kLongDelay = 8, kStepAt = 12, kClipFrames = kStepAt + 2 * kLongDelay;
  constexpr double kLongLensZoom = 2;
  using Boundary = std::array<double, 4>;
  for (const bool lensSwitch : {false, true}) {
    for (const bool gridZoom : {false, true}) {
      for (const int lite : {0, 1}) {
        SCOPED_TRACE(testing::Message() << (lensSwitch ? "lens switch" : "zoom step") << ", grid zoom " << gridZoom
                                        << ", lite " << lite);
        const auto afterStep = [](int frame) { return frame >= kStepAt; };
        Clip clip;
        for (int frame = 0; frame < kClipFrames; ++frame) {
          clip.push_back(still.film(frame, lensSwitch && afterStep(frame) ? kLongLensZoom : 1));
        }
        TestEngine engine(
            still,
            {.delay = kLongDelay, .workers = 1 + lite, .configure = [&](Handle handle) {
               EXPECT_OK(nadrel_MovieStabilizer_setLiteMode(handle, lite));
               EXPECT_OK(nadrel_MovieStabilizer_setGridZoomEnable(handle, gridZoom));
               if (!lensSwitch) return;
               // The long lens shows all of its clip, the wide one the middle half of it.
               EXPECT_OK(nadrel_MovieStabilizer_setTotalZoomRatio(handle, kLongLensZoom));
               // Selects the camera that the settings after it are stored for, so it has to come
               // first. The view angle is twice atan(half width / focal length), with the focal
               // length doubled for the long lens; the factor 360 / pi doubles the half angle and
               // turns it into degrees at once.
               EXPECT_OK(nadrel_MovieStabilizer_changeCamera(handle, 7));
               const double halfWidth = still.settings().width / 2.0;
               const double angle = std::atan(halfWidth / (kLongLensZoom * still.focalLength())) * 360 / M_PI;
               EXPECT_OK(nadrel_MovieStabilizer_setViewAngle(handle, NADREL_MOVIE_STABILIZER_ANGLE_HORIZONTAL, angle));
               EXPECT_OK(nadrel_MovieStabilizer_setRollingShutterSkew(handle, still.settings().readout));
             }});
        // In lite mode the queries answer for the next output, whose grid the call has just computed.
        const int ahead = lite;
        std::vector<Boundary> boundaries(kClipFrames);
        engine.run(clip, [&](int frame) {
          // The answer after the call before, asked before the settings change for this one.
          if (frame > kLongDelay) {
            EXPECT_OK(nadrle_MovieStabilizer_getBoundaryRectDouble(engine,
                                                                   boundaries[frame - 1 - kLongDelay + ahead].data()));
          }
          if (lensSwitch) {
            EXPECT_OK(nadrel_MovieStabilizer_changeCamera(engine, afterStep(frame) ? 7 : 0));
          } else {
            EXPECT_OK(nadrel_MovieStabilizer_setTotalZoomRatio(engine, afterStep(frame) ? 2 : 1));
          }
        });
        // A still camera's boundary is that of the frame's own zoom and lens, as well before and well after the step.
        const Boundary before = boundaries[ahead], after = boundaries[kClipFrames - 2 - kLongDelay + ahead];
        const double widthBefore = before[2] - before[0], widthAfter = after[2] - after[0];
        // A zoom step halves the boundary, while the switch to the long lens doubles it, from the
        // middle half to the whole clip. Dividing the larger by the smaller covers both.
        EXPECT_NEAR(std::max(widthBefore, widthAfter) / std::min(widthBefore, widthAfter), 2, 0.02);
        for (int frame = ahead; frame <= kClipFrames - 2 - kLongDelay + ahead; ++frame) {
          const Boundary& expected = afterStep(frame) ? after : before;
          for (int edge = 0; edge < 4; ++edge) {
            EXPECT_NEAR(boundaries[frame][edge], expected[edge], 1) << "frame " << frame << ", edge " << edge;
          }
        }
      }
    }
  }
}

TEST(EngineQueries, AConvertedGridRendersTheSameFrame) {
  const sim::HandheldCamera camera(shaky(20'000'000));
  const sim::Frame input = camera.film(0);
  TestEngine engine(camera, {.delay = 0});
  ASSERT_OK(engine.start());
  ASSERT_OK(engine.stabilize(input, 0));

  SourceGrid plain(engine), converted(engine, 1);
  ASSERT_OK(nadrel_MovieStabilizer_getRenderingSourceGrid(engine, &plain.record));
  // The caller's image is 800x120 with its origin at (16, 8) of the 400x240 input, so an x is
  // shifted by 16 and doubled, a y shifted by 8 and halved. The 1 asks for a border of one node on
  // every side.
  ASSERT_OK(nadrel_MovieStabilizer_getConvertedRenderingSourceGrid(engine, &converted.record, 16, 8, 1, 800, 120));
  const int across = converted.record.nx;
  EXPECT_DOUBLE_EQ(converted.points[across + 1].x, (plain.points[0].x - 16) * 2);
  EXPECT_DOUBLE_EQ(converted.points[across + 1].y, (plain.points[0].y - 8) / 2);
  // Border nodes continue the line through their two inner neighbours: node 0 is as far from node
  // 1 as that is from node 2.
  EXPECT_NEAR(converted.points[0].x, 2 * converted.points[1].x - converted.points[2].x, 1e-9);
  EXPECT_NEAR(converted.points.back().y,
              2 * converted.points.end()[-1 - across].y - converted.points.end()[-1 - 2 * across].y, 1e-9);
  EXPECT_EQ(nadrel_MovieStabilizer_getConvertedRenderingSourceGrid(engine, &converted.record, 0, 0, 2, 800, 120),
            NADREL_ERROR_UNSUPPORTED);

  const sim::Frame expected = engine.blankOutput(), output = engine.blankOutput();
  const nadrel_ImageDataEx source = recordOf(input), first = recordOf(expected), second = recordOf(output);
  ASSERT_OK(nadrel_MovieStabilizer_render(engine, &plain.record, &first, &source));
  ASSERT_OK(
      nadrel_MovieStabilizer_renderByConvertedGrid(engine, &converted.record, &second, &source, 16, 8, 1, 800, 120));
  EXPECT_EQ(output.bytes, expected.bytes);
  EXPECT_EQ(nadrel_MovieStabilizer_render(engine, &converted.record, &first, &source), NADREL_ERROR_PARAM);
}

// With this option the grid only straightens a frame, and two matrices do the rest: alignment
// leads from a straightened frame to the one before it, stabilisation from the output to the
// straightened frame of kDelay calls ago. The test does the caller's part, rendering first with
// the grid and then with the matrix.
TEST(EngineQueries, SeparateMatricesAlignAndSteadyTheUndistortedFrames) {
  const sim::HandheldCamera camera({.width = 400, .height = 240, .oisShare = 0.3, .motion = {.tremor = 0.5}});
  const Clip clip = filmClip(camera, 24);
  TestEngine engine(camera,
                    {.options = NADREL_MOVIE_STABILIZER_OPTION_NO_GPU | NADREL_MOVIE_STABILIZER_OPTION_SEPARATE_MATRIX,
                     .delay = kDelay,
                     .type = NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB});
  ASSERT_OK(engine.start());
  SourceGrid grid(engine);
  Clip undistorted, output;
  double alignment[9], stabilization[9];
  for (int frame = 0; frame < std::ssize(clip); ++frame) {
    ASSERT_OK(engine.stabilize(clip[frame], frame));
    const nadrel_ImageDataEx source = recordOf(clip[frame]), straight = recordOf(undistorted.emplace_back(400, 240));
    ASSERT_OK(nadrel_MovieStabilizer_getRenderingSourceGrid(engine, &grid.record));
    ASSERT_OK(nadrel_MovieStabilizer_render(engine, &grid.record, &straight, &source));
    // Calls 0 and 1 have no delayed frame to output, so the query refuses. Skipping them also
    // ensures that undistorted[frame - 1] exists further down.
    if (frame < kDelay) {
      EXPECT_EQ(nadrel_MovieStabilizer_getStabilizationMatrix3x3(engine, stabilization), NADREL_ERROR_PARAM);
      continue;
    }
    ASSERT_OK(nadrel_MovieStabilizer_getAlignmentMatrix3x3(engine, alignment));
    EXPECT_LT(mismatch(undistorted[frame], undistorted[frame - 1], alignment, 24), 1.0);
    ASSERT_OK(nadrel_MovieStabilizer_getStabilizationMatrix3x3(engine, stabilization));
    const nadrel_ImageDataEx delayed = recordOf(undistorted[frame - kDelay]),
                             steady = recordOf(output.emplace_back(320, 192));
    ASSERT_OK(nadrel_MovieStabilizer_renderByMatrix3x3(engine, stabilization, &steady, &delayed));
  }
  EXPECT_LT(shakeOfClip(output), 0.3 * shakeOfClip(clip));

  // In an image of twice the size whose origin lies at (10, 20), the same points correspond.
  double converted[9];
  const auto toCaller = [](Point2d point) { return (point - Point2d{10, 20}) * 2; };
  const auto expectConversionOf = [&](const double* matrix) {
    const Point2d point = {100, 50};
    // Applying the plain matrix and then converting the point must give the same as converting the
    // point first and applying the converted matrix.
    EXPECT_NEAR(
        length(mapPoint(matrixFrom(converted), toCaller(point)) - toCaller(mapPoint(matrixFrom(matrix), point))), 0,
        1e-9);
    EXPECT_EQ(converted[8], 1.0);
  };
  ASSERT_OK(nadrel_MovieStabilizer_getConvertedAlignmentMatrix3x3(engine, converted, 10, 20, 800, 480));
  expectConversionOf(alignment);
  ASSERT_OK(nadrel_MovieStabilizer_getConvertedStabilizationMatrix3x3(engine, converted, 10, 20, 800, 480));
  expectConversionOf(stabilization);
}

TEST(EngineQueries, SeparateMatricesBelongToTheirOwnFrameAtTheLongestDelay) {
  constexpr int kLongestDelay = 128;
  // Without readout time, distortion or OIS, the undistorted frame is the frame itself.
  const sim::HandheldCamera camera({.width = 400, .height = 240, .readout = 0});
  const sim::Frame image(400, 240);
  for (const uint32_t type : {NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB}) {
    SCOPED_TRACE(type);
    TestEngine engine(
        camera, {.options = NADREL_MOVIE_STABILIZER_OPTION_NO_GPU | NADREL_MOVIE_STABILIZER_OPTION_SEPARATE_MATRIX,
                 .delay = kLongestDelay,
                 .type = type});
    ASSERT_OK(engine.start());
    std::vector<sim::Point> stabilized, unstabilized;
    for (int frame = 0; frame < kLongestDelay + 90; ++frame) {
      ASSERT_OK(engine.stabilize(image, frame));
      const int finished = frame - kLongestDelay;
      if (finished < 0) continue;
      double stabilization[9];
      ASSERT_OK(nadrel_MovieStabilizer_getStabilizationMatrix3x3(engine, stabilization));
      // (160, 96) is the middle of the 320x192 output. The matrix gives the point of the frame
      // shown there, and sceneAt what that point saw in frame `finished`. A matrix of another
      // frame would not cancel this frame's motion, and the points would scatter.
      const auto [x, y] = mapPoint(matrixFrom(stabilization), {160, 96});
      stabilized.push_back(camera.sceneAt(finished, {x, y}));
      unstabilized.push_back(camera.sceneAt(finished, {200, 120}));
    }
    EXPECT_LT(sim::shakeOf(stabilized), 0.2 * sim::shakeOf(unstabilized));
  }
}

TEST(EngineQueries, WithoutMarginOrDelayTheWarpIsTheSatMatrix) {
  const sim::HandheldCamera camera(smallCamera());
  const Clip clip = filmClip(camera, 1);
  for (const int outputScale : {1, 2}) {
    TestEngine engine(camera, {.clipPercent = 100, .delay = 0});
    EXPECT_OK(nadrel_MovieStabilizer_setOutputImageSize(engine, 400 / outputScale, 240 / outputScale));
    // Halving about the middle of an image of twice the size, then a shift of 8 of its pixels.
    constexpr double kSat[9] = {0.5, 0, 8, 0, 0.5, 0, 0, 0, 1};
    const Clip output = engine.run(
        clip, [&](int) { EXPECT_OK(nadrel_MovieStabilizer_setSATMatrix(engine, 400, 240, 800, 480, kSat)); });
    // Halving 800 about its middle gives x / 2 + 200, the shift makes it 208, and in pixels of the
    // 400 wide input that is 104; downwards 120 becomes 60. The 0.5 terms scale about pixel
    // centres: at outputScale 2, pixel (0, 0) reads from (104.25, 60.25).
    const auto toInput = [&](Point2d pixel) {
      return ((pixel + Point2d{0.5, 0.5}) * outputScale - Point2d{0.5, 0.5}) / 2 + Point2d{104, 60};
    };
    EXPECT_LT(mismatch(output.at(0), clip[0], toInput), 1.3);
  }
}

TEST(EngineQueries, TheMatrixRendererMovesEveryPlaneOfThe420Formats) {
  const sim::HandheldCamera camera({.width = 32, .height = 16});
  // Output pixel (x, y) reads the source at (x + 4.5, y + 2). In an image of twice the size the
  // shift doubles to (9, 4), and the origin passed with it drops out of a pure shift.
  constexpr double kShift[9] = {1, 0, 4.5, 0, 1, 2, 0, 0, 1}, kDoubled[9] = {1, 0, 9, 0, 1, 4, 0, 0, 1};
  for (const char* name : {"YUV420_PLANAR", "YVU420_SEMIPLANAR", "YUV422_PLANAR", "YUV16B420_SEMIPLANAR"}) {
    SCOPED_TRACE(name);
    const int32_t format = nad_Image_getImageFormat(name);
    TestEngine engine(camera, {.format = name, .clipPercent = 100});
    const TestImage source = TestImage::random(32, 16, format);
    TestImage output(32, 16, format), converted(32, 16, format);
    const nadrel_ImageDataEx from = source.record(), to = output.record(), toConverted = converted.record();
    const nad_Result result = nadrel_MovieStabilizer_renderByMatrix3x3(engine, kShift, &to, &from);
    if (format != kFormatYuv420Planar && format != kFormatYvu420Semiplanar) {
      EXPECT_EQ(result, NADREL_ERROR_UNSUPPORTED);
      continue;
    }
    ASSERT_OK(result);
    ASSERT_OK(nadrel_MovieStabilizer_renderByConvertedMatrix3x3(engine, kDoubled, &toConverted, &from, 3, 5, 64, 32));
    EXPECT_EQ(output.plane().at(3, 5), (source.plane().at(7, 7) + source.plane().at(8, 7)) / 2);
    EXPECT_EQ(output.plane().at(31, 15), source.plane().at(31, 15));
    EXPECT_EQ(converted.plane().at(3, 5), output.plane().at(3, 5));
    const int lastPlane = format == kFormatYuv420Planar ? 2 : 1;
    // Chroma has half the resolution, so the shift is 2.25 by 1 and the nearest sample is
    // expected. In a planar image that is 2 columns on, from 5 to 7; with interleaved chroma each
    // column is a pair of bytes, which makes it 4, from 5 to 9.
    EXPECT_EQ(output.plane(lastPlane).at(5, 3), source.plane(lastPlane).at(5 + 4 / lastPlane, 4));
    EXPECT_TRUE(output.paddingIsIntact());
  }
}

}  // namespace
}  // namespace nadrel
