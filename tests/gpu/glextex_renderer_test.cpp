/*
 * Renders graphic buffers through the GL renderer and compares the pixels with a picture worked
 * out independently. The reference is mostly a smooth formula evaluated where the warp points, so
 * it carries no resampling error of its own; noise is used where copies must be exact or filter
 * weights are known. The fixture owns a host context, a renderer and a grid, and its destructor
 * checks that images and display references are all given back. A renderer has to be enabled, then
 * initialised, before it draws.
 */
#include "gpu/glextex_renderer.h"

#include <platform/test_controls.h>

#include <cmath>
#include <functional>
#include <thread>

#include "gpu/frame_stamp.h"
#include "gpu/glextex_state.h"
#include "gpu/host_context.h"
#include "render/grid/grid_renderer.h"
#include "support/test_graphic_buffer.h"

namespace nadrel {
namespace {

constexpr int32_t kNv12 = NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR;
constexpr int32_t kInputWidth = 160;
constexpr int32_t kInputHeight = 120;
// kWarp sends the output's corner (0, 0) to (14.3, 9.6) and (127, 89) to about (140.9, 105.7), and
// the other two also fall inside the 160 by 120 input. No compared pixel therefore depends on what
// lies past the input's edge.
constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 90;

// The scene changes by up to 25 levels a pixel in luma and 9 in chroma, so a misplacement by half a pixel fails both.
constexpr int kLumaTolerance = 3;
// Half a pixel of misplacement costs up to 0.5 * 100 * 0.09 = 4.5 levels in chroma and 12.5 in
// luma, both above the limit of 3.
constexpr int kChromaTolerance = 3;

// The CPU renderer is the coarser of the two: it places luma in sixteenths of a pixel and takes the nearest chroma.
constexpr int kCpuLumaTolerance = 7;
constexpr int kCpuChromaTolerance = 15;

/// From output to input pixels: turned, zoomed and in perspective.
constexpr nad_Mvec8Real kWarp = toMvec({1.05, -0.06, 14.3, 0.05, 1.02, 9.6, 1.5e-4, -1e-4, 1});

/// The two ways in which the output is attached: as an external texture and as a renderbuffer.
const platform::DriverTraits kOutputPaths[] = {{}, {.extensions = {"GL_OES_framebuffer_object"}}};

using Warp = std::function<Point2d(double x, double y)>;

// The matrix is captured by value, so the function may outlive the argument it was made from. It
// holds nine numbers by rows, and the last row gives the divisor w.
Warp warpOf(const nad_Mvec8Real& h) {
  return [h](double x, double y) -> Point2d {
    const double w = h[6] * x + h[7] * y + h[8];
    return {(h[0] * x + h[1] * y + h[2]) / w, (h[3] * x + h[4] * y + h[5]) / w};
  };
}

/// A smooth scene evaluated exactly where `warp` points, with each chroma sample amid its four pixels.
TestImage sceneThrough(int32_t width, int32_t height, const Warp& warp) {
  // The wave stays between 28 and 228, so no value is cut off at either end of a byte.
  const auto wave = [&](double x, double y, double perX, double perY) {
    const Point2d source = warp(x, y);
    return static_cast<uint8_t>(std::lround(128 + 100 * std::sin(perX * source.x + perY * source.y)));
  };
  TestImage image(width, height, kNv12);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) image.plane().at(x, y) = wave(x, y, 0.25, 0.2);
    // Chroma has one row for two rows of luma, and its two components alternate along the row,
    // hence the even y and the step of 2.
    for (int32_t x = 0; x < width && y % 2 == 0; x += 2) {
      // Pixel centres have whole coordinates here, so the middle of pixels 0 and 1 is at 0.5.
      image.plane(1).at(x, y / 2) = wave(x + 0.5, y + 0.5, 0.09, -0.04);
      image.plane(1).at(x + 1, y / 2) = wave(x + 0.5, y + 0.5, -0.03, 0.09);
    }
  }
  return image;
}

TestImage inputScene() { return sceneThrough(kInputWidth, kInputHeight, warpOf(kIdentityMvec)); }

// Compares over the size of `a`; `b` must be at least as large and of the same format. A
// semiplanar chroma row has as many bytes as the image has columns, so the width serves both
// planes.
int largestDifference(const TestImage& a, const TestImage& b, int plane) {
  int largest = 0;
  for (int32_t y = 0; y < a.plane(plane).height(); ++y) {
    for (int32_t x = 0; x < a->width; ++x) {
      largest = std::max(largest, std::abs(a.plane(plane).at(x, y) - b.plane(plane).at(x, y)));
    }
  }
  return largest;
}

/// A graphic buffer in its holder.
struct Frame {
  // The other constructors end up here, so each frame has an initialised holder for the destructor
  // to recycle. Recycling comes before the members are destroyed, while `buffer` still keeps the
  // graphic buffer alive.
  explicit Frame(GraphicBufferPointer held) : buffer(std::move(held)) {
    EXPECT_EQ(nad_IF_GraphicBuffer_init(&holder, buffer), NADREL_OK);
  }
  explicit Frame(const TestImage& pixels) : Frame(graphicBufferOf(*pixels)) {}
  Frame(int32_t width, int32_t height) : Frame(makeGraphicBuffer(width, height, kNv12)) {}
  ~Frame() { EXPECT_EQ(nad_IF_GraphicBuffer_recycle(&holder), NADREL_OK); }

  EGLImageKHR image() { return nad_IF_GraphicBuffer_getEGLImage(&holder); }
  TestImage pixels(int32_t format = kNv12) const { return readGraphicBuffer(buffer, format); }

  // The expected picture takes its size from the holder, so one check fits every output.
  void expectShows(const Warp& warp) const {
    const TestImage expected = sceneThrough(holder.image.width, holder.image.height, warp);
    EXPECT_LE(largestDifference(pixels(), expected, 0), kLumaTolerance);
    EXPECT_LE(largestDifference(pixels(), expected, 1), kChromaTolerance);
  }

  GraphicBufferPointer buffer;
  nad_IF_GraphicBuffer_tag holder{};
};

class GlextexRenderer : public testing::Test {
 protected:
  GlextexRenderer() {
    EXPECT_EQ(nad_construct_GlextexRenderer(&renderer, heap), NADREL_OK);
    EXPECT_EQ(nad_construct_Renderer2_Params(&grid, heap), NADREL_OK);
  }

  // Frames are locals of a test and are gone by now, so an image still alive would be one that the
  // renderer kept. The single display reference left belongs to the host, which is destroyed after
  // this body.
  ~GlextexRenderer() override {
    EXPECT_EQ(nad_destruct_Renderer2_Params(&grid), NADREL_OK);
    EXPECT_EQ(nad_destruct_GlextexRenderer(&renderer), NADREL_OK);
    EXPECT_TRUE(host.isCurrent());
    EXPECT_EQ(platform::liveEglImages(), 0);
    EXPECT_EQ(platform::displayReferences(), 1);
  }

  // May be called again on a running renderer, as the tests that loop over driver traits or modes
  // do. A refused enable is returned at once and init is not tried.
  nad_Result start(int32_t mode = kGlBilinear) {
    NAD_TRY(nad_GlextexRenderer_enable(&renderer, kInputWidth, kInputHeight, mode));
    return nad_GlextexRenderer_init(&renderer, kInputWidth, kInputHeight, kWidth, kHeight);
  }

  // Lays the nodes over the whole output and then gives them their sources, which needs the nodes
  // to be there. A failed assertion leaves only this helper, and the test goes on.
  void layOutGrid(int32_t cellSize, const nad_Mvec8Real& warp = kWarp) {
    const nad_Rect area = {0, 0, kWidth, kHeight};
    ASSERT_EQ(nad_Renderer2_Params_initWithGridSize(&grid, &area, cellSize, cellSize), NADREL_OK);
    ASSERT_EQ(nad_Renderer2_Params_setMvec8Real(&grid, &warp), NADREL_OK);
  }

  nad_Result drawGrid(Frame& output, Frame& input) {
    return nad_GlextexRenderer_renderByParamsByEGLImage(&renderer, output.image(), input.image(), &grid);
  }

  // The cache key is the address of the native handle, so asking twice for the same buffer can
  // find the same image.
  EGLImageKHR cachedImageOf(const GraphicBufferPointer& buffer) {
    ANativeWindowBuffer* native = buffer->getNativeBuffer();
    return nad_GlextexRenderer_getEGLImage(&renderer, native, reinterpret_cast<uint64_t>(native->handle));
  }

  TestHeap heap;
  HostContext host;
  nad_GlextexRenderer renderer;
  nad_Renderer2_Params grid;
};

// Takes one warp through three ways of drawing: a homography on holders, a mesh on holders and a
// mesh on EGL images. Each result must match both the formula and the CPU renderer, so an error
// shared by the two renderers would still show.
TEST_F(GlextexRenderer, WarpsMatchTheSceneAndTheCpuRendererOnBothOutputPaths) {
  const TestImage scene = inputScene();
  layOutGrid(16);
  TestImage onCpu(kWidth, kHeight, kNv12);
  nad_Renderer2 cpu;
  EXPECT_EQ(nad_construct_Renderer2(&cpu, heap), NADREL_OK);
  EXPECT_EQ(nad_Renderer2_initWithPel(&cpu, nullptr), NADREL_OK);
  EXPECT_EQ(nad_Renderer2_setMode(&cpu, kRendererModeHighQuality), NADREL_OK);
  EXPECT_EQ(nad_Renderer2_render(&cpu, onCpu.get(), scene.get(), &grid), NADREL_OK);
  EXPECT_EQ(nad_destruct_Renderer2(&cpu), NADREL_OK);

  for (const platform::DriverTraits& traits : kOutputPaths) {
    SCOPED_TRACE(traits.extensions.empty() ? "texture" : "renderbuffer");
    // The driver's extensions must be in place before start(), which chooses the output path by
    // them. The check of outputRenderbuffer makes sure that each round really takes the path it is
    // named after.
    const platform::ScopedDriver driver(traits);
    ASSERT_EQ(start(), NADREL_OK);
    EXPECT_EQ(renderer.state->outputRenderbuffer != 0, !traits.extensions.empty());

    Frame input(scene), byHomography(kWidth, kHeight), byMesh(kWidth, kHeight), byImages(kWidth, kHeight);
    ASSERT_EQ(nad_GlextexRenderer_renderByGB(&renderer, &byHomography.holder, &input.holder, &kWarp), NADREL_OK);
    ASSERT_EQ(nad_GlextexRenderer_renderByParamsByGB(&renderer, &byMesh.holder, &input.holder, &grid), NADREL_OK);
    ASSERT_EQ(drawGrid(byImages, input), NADREL_OK);
    for (const Frame* output : {&byHomography, &byMesh, &byImages}) {
      output->expectShows(warpOf(kWarp));
      EXPECT_LE(largestDifference(output->pixels(), onCpu, 0), kCpuLumaTolerance);
      EXPECT_LE(largestDifference(output->pixels(), onCpu, 1), kCpuChromaTolerance);
    }
  }
}

// Changes sources, destinations, node count and area one after another on the same renderer, so
// mesh data kept from an earlier draw would show up as a wrong picture.
TEST_F(GlextexRenderer, MeshFollowsEveryChangeOfTheGrid) {
  ASSERT_EQ(start(), NADREL_OK);
  Frame input(inputScene()), output(kWidth, kHeight);
  const auto expectDrawsThrough = [&](const char* change, const Warp& warp) {
    SCOPED_TRACE(change);
    for (int32_t node = 0; node < grid.nodeCount(); ++node) {
      // The source is computed from where the node is now, so the expected picture stays the warp
      // itself even after destinations have been moved.
      const Point2d source = warp(grid.dstX[node], grid.dstY[node]);
      grid.srcX[node] = source.x;
      grid.srcY[node] = source.y;
    }
    ASSERT_EQ(drawGrid(output, input), NADREL_OK);
    output.expectShows(warp);
  };

  layOutGrid(16);
  expectDrawsThrough("first", warpOf(kWarp));
  expectDrawsThrough("sources", warpOf(translationMvec({7.25, 3.5})));
  // Moves one inner node by 5 pixels. If only the sources were taken over, the picture would be
  // bent around that node.
  grid.dstX[grid.nodeIndex(3, 2)] += 5;
  expectDrawsThrough("one destination", warpOf(kWarp));
  layOutGrid(8);
  // This warp has no matrix, so only the mesh can draw it. Cells of 8 pixels keep the straight
  // pieces between nodes close to the sine.
  expectDrawsThrough("node counts, bent as by a rolling shutter", [](double x, double y) {
    return Point2d{x + 12 + 3 * std::sin(y / 30), y + 10};
  });

  // Half the area over the same viewport: the picture is drawn at twice the size.
  grid.area = {0, 0, kWidth / 2, kHeight / 2};
  // The sources are set while the destinations are still at full size; halving first would give
  // the sources of other points.
  ASSERT_EQ(nad_Renderer2_Params_setMvec8Real(&grid, &kWarp), NADREL_OK);
  for (int32_t node = 0; node < grid.nodeCount(); ++node) {
    // The half pixel keeps centres on centres when the picture is doubled. A node at 16 goes to
    // 7.75, and 2 * 7.75 + 0.5 is 16 again.
    grid.dstX[node] = (grid.dstX[node] - 0.5) / 2;
    grid.dstY[node] = (grid.dstY[node] - 0.5) / 2;
  }
  Frame halved(kWidth, kHeight);
  ASSERT_EQ(drawGrid(halved, input), NADREL_OK);
  halved.expectShows(warpOf(kWarp));
}

// The scene fills only the top left 160 by 120 of a 192 by 128 buffer. Texture coordinates are
// fractions of the whole buffer, so the centre of column 80 lies at 80.5 / 192 and not at 80.5 /
// 160.
TEST_F(GlextexRenderer, MeshSamplesTheTopLeftOfALargerTexture) {
  ASSERT_EQ(start(), NADREL_OK);
  // These are set after start() and before the draw that uses them.
  renderer.inputTextureWidth = kInputWidth + 32;
  renderer.inputTextureHeight = kInputHeight + 8;
  Frame input(kInputWidth + 32, kInputHeight + 8), output(kWidth, kHeight);
  writeGraphicBuffer(input.buffer, *inputScene());
  layOutGrid(16);
  ASSERT_EQ(drawGrid(output, input), NADREL_OK);
  output.expectShows(warpOf(kWarp));
}

// Noise has steep steps between neighbours, so a bilinear result would differ visibly from the
// expected one. Only luma is compared.
TEST_F(GlextexRenderer, BicubicModesInterpolateLumaWithCatmullRom) {
  // The gather mode needs an extension that this driver does not have yet; the refusal must also
  // leave the host's context current.
  EXPECT_EQ(start(kGlBicubicGather), NADREL_ERROR_UNSUPPORTED);
  EXPECT_TRUE(host.isCurrent());

  const TestImage noise = TestImage::random(kInputWidth, kInputHeight, kNv12);
  // The fractions 0.5 and 0.25 give the weights below: the row across is Catmull-Rom at one half,
  // the column down at one quarter, and each sums to 1.
  const nad_Mvec8Real shift = translationMvec({4.5, 6.25});
  constexpr double kAcross[] = {-1 / 16., 9 / 16., 9 / 16., -1 / 16.};
  constexpr double kDown[] = {-9 / 128., 111 / 128., 29 / 128., -3 / 128.};
  TestImage expected(kWidth, kHeight, kNv12);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      double sum = 0;
      for (int tap = 0; tap < 16; ++tap) {
        // The four taps start one before the whole part of the shift, at 4 - 1 = 3 across and 6 -
        // 1 = 5 down. The furthest tap is at (133, 97), still inside the input.
        sum += kAcross[tap % 4] * kDown[tap / 4] * noise.plane().at(x + 3 + tap % 4, y + 5 + tap / 4);
      }
      // Negative weights can carry the sum below 0 or above 255, so it is clamped before the cast;
      // adding 0.5 makes the truncation round.
      expected.plane().at(x, y) = static_cast<uint8_t>(std::clamp(sum + 0.5, 0.0, 255.0));
    }
  }

  const platform::ScopedDriver driver({.extensions = {"GL_QCOM_YUV_texture_gather"}});
  layOutGrid(32, shift);
  for (const int32_t mode : {kGlBicubic, kGlBicubicGather}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(start(mode), NADREL_OK);
    Frame input(noise), byHomography(kWidth, kHeight), byMesh(kWidth, kHeight);
    ASSERT_EQ(nad_GlextexRenderer_renderByGB(&renderer, &byHomography.holder, &input.holder, &shift), NADREL_OK);
    ASSERT_EQ(drawGrid(byMesh, input), NADREL_OK);
    EXPECT_LE(largestDifference(byHomography.pixels(), expected, 0), 1);
    EXPECT_LE(largestDifference(byMesh.pixels(), expected, 0), 1);
  }
}

TEST_F(GlextexRenderer, CopiesExactlyAndStampsAsTheCpuDoes) {
  // The stamp takes 256 by 16 pixels, so this size leaves 44 columns and 18 rows in which the copy
  // must stay untouched.
  constexpr int32_t kWide = 300, kLow = 34;
  for (const platform::DriverTraits& traits : kOutputPaths) {
    const platform::ScopedDriver driver(traits);
    ASSERT_EQ(nad_GlextexRenderer_enable(&renderer, kWide, kLow, kGlBilinear), NADREL_OK);
    ASSERT_EQ(nad_GlextexRenderer_init(&renderer, kWide, kLow, kWide, kLow), NADREL_OK);
    for (const int32_t format : {NADREL_IMAGE_FORMAT_YUV420_PLANAR, NADREL_IMAGE_FORMAT_YVU420_SEMIPLANAR}) {
      const TestImage noise = TestImage::random(kWide, kLow, format);
      Frame input(noise), output(makeGraphicBuffer(kWide, kLow, format));
      ASSERT_EQ(nad_GlextexRenderer_copyByGB(&renderer, &output.holder, &input.holder), NADREL_OK);
      // No index has been given since init, so the copy must carry no stamp. In the second round
      // this also requires that the restarted renderer has forgotten the last index of the first.
      EXPECT_TRUE(samePixels(*output.pixels(format), *noise));
    }

    Frame input(kWide, kLow), output(kWide, kLow);
    for (const uint16_t index : {0, 5, 0xA5C3, 0xFFFF}) {
      SCOPED_TRACE(index);
      TestImage expected = TestImage::random(kWide, kLow, kNv12, index);
      writeGraphicBuffer(input.buffer, *expected);
      // The stamp is drawn on the expected image only after its pixels went into the input buffer.
      // The input is thus unstamped, and the stamp in the output has to come from the renderer.
      drawFrameStamp(expected.plane(), index);
      // Index 0 is a stamp too, sixteen black blocks, and not a way to turn stamping off.
      ASSERT_EQ(nad_GlextexRenderer_updateFrameIndex(&renderer, index), NADREL_OK);
      ASSERT_EQ(nad_GlextexRenderer_copyEGLImage(&renderer, output.image(), cachedImageOf(input.buffer)), NADREL_OK);
      EXPECT_EQ(largestDifference(output.pixels(), expected, 0), 0);
      EXPECT_EQ(readFrameStamp(output.pixels().plane(), kStampBits), index);
    }
  }
}

TEST_F(GlextexRenderer, CacheEvictsAndDestroysTheLeastRecentlyUsedImage) {
  EXPECT_EQ(nad_GlextexRenderer_getBufferSize(128), 3416u);
  EXPECT_EQ(nad_GlextexRenderer_setEGLImageBufferingNum(&renderer, 2), NADREL_OK);
  EXPECT_EQ(nad_GlextexRenderer_setEGLImageBufferingNum(&renderer, 0), NADREL_ERROR_PARAM);
  const GraphicBufferPointer kept = makeGraphicBuffer(8, 8, kNv12);
  // Before start() there is no display to make an image with, so none is returned.
  EXPECT_EQ(cachedImageOf(kept), EGL_NO_IMAGE_KHR);
  ASSERT_EQ(start(), NADREL_OK);

  EGLImageKHR keptImage = cachedImageOf(kept);
  ASSERT_NE(keptImage, EGL_NO_IMAGE_KHR);
  // With room for two, the first new buffer joins the kept one. Asking for the kept one again
  // makes the new one the older, so the next round evicts that and the kept image survives all
  // four rounds. The live count staying at 2 shows that evicted images are destroyed and not
  // merely forgotten.
  for (int frame = 0; frame < 4; ++frame) {
    EXPECT_NE(cachedImageOf(makeGraphicBuffer(8, 8, kNv12)), EGL_NO_IMAGE_KHR);
    EXPECT_EQ(cachedImageOf(kept), keptImage);
    EXPECT_EQ(platform::liveEglImages(), 2);
  }
  // A buffer with only CPU usage cannot become an image, and the caller gets the plain no-image
  // value.
  EXPECT_EQ(cachedImageOf(makeGraphicBuffer(8, 8, kNv12, kCpuUsage)), EGL_NO_IMAGE_KHR);

  ASSERT_EQ(nad_GlextexRenderer_init(&renderer, kInputWidth, kInputHeight, kWidth, kHeight), NADREL_OK);
  // Initialising again empties the cache, so images fetched before it must not be used after it.
  EXPECT_EQ(platform::liveEglImages(), 0);
}

TEST_F(GlextexRenderer, AFailedDrawRestoresTheHostAndSpoilsNoLaterOne) {
  Frame input(inputScene()), output(kWidth, kHeight), cpuOnly(makeGraphicBuffer(kWidth, kHeight, kNv12, kCpuUsage));
  // Init, a frame index and a draw are each refused with a state error as long as enable has not
  // run.
  EXPECT_EQ(nad_GlextexRenderer_init(&renderer, 1, 1, 1, 1), NADREL_ERROR_STATE);
  EXPECT_EQ(nad_GlextexRenderer_updateFrameIndex(&renderer, 1), NADREL_ERROR_STATE);
  EXPECT_EQ(drawGrid(output, input), NADREL_ERROR_STATE);

  for (const platform::DriverTraits& traits : kOutputPaths) {
    const platform::ScopedDriver driver(traits);
    ASSERT_EQ(start(), NADREL_OK);
    // A grid without arrays must be refused, not read. It is laid out again right after, so that
    // the next two failures come from the buffers alone.
    EXPECT_EQ(nad_Renderer2_Params_freeArrays(&grid), NADREL_OK);
    EXPECT_EQ(drawGrid(output, input), NADREL_ERROR_GENERAL);
    layOutGrid(16);
    EXPECT_EQ(drawGrid(cpuOnly, input), NADREL_ERROR_GENERAL);
    EXPECT_EQ(drawGrid(output, cpuOnly), NADREL_ERROR_GENERAL);
    EXPECT_EQ(nad_GlextexRenderer_renderByGB(&renderer, &output.holder, &input.holder, nullptr), NADREL_ERROR_PARAM);
    EXPECT_TRUE(host.isCurrent());

    // The same renderer, grid and frames now have to work, which they would not if a failed draw
    // had left an error pending or a wrong attachment behind.
    ASSERT_EQ(drawGrid(output, input), NADREL_OK);
    output.expectShows(warpOf(kWarp));
    EXPECT_TRUE(host.isCurrent());
  }
}

TEST_F(GlextexRenderer, LeavesNoObjectAmongThoseItSharesWithTheHost) {
  ASSERT_EQ(start(), NADREL_OK);

  // Shows that the renderer's objects are visible from the host's context; without this, finding
  // none below would prove nothing.
  EXPECT_TRUE(gl().glIsProgram(renderer.state->programs[kCopyProgram]));
  // A second init must release the objects of the first, which recycle could no longer reach.
  ASSERT_EQ(nad_GlextexRenderer_init(&renderer, kInputWidth, kInputHeight, kWidth, kHeight), NADREL_OK);
  ASSERT_EQ(nad_GlextexRenderer_recycle(&renderer), NADREL_OK);
  // Names are handed out from small numbers, so the first 31 cover what the renderer would have
  // left.
  for (GLuint name = 1; name < 32; ++name) {
    EXPECT_FALSE(gl().glIsProgram(name) || gl().glIsShader(name) || gl().glIsBuffer(name) || gl().glIsSampler(name))
        << name;
  }
}

// Each thread has a renderer and frames of its own, while both take memory from the fixture's one
// heap.
TEST_F(GlextexRenderer, TwoCamerasDrawFromTheirOwnThreads) {
  const auto runCamera = [this] {
    nad_GlextexRenderer own;
    EXPECT_EQ(nad_construct_GlextexRenderer(&own, heap), NADREL_OK);
    EXPECT_EQ(nad_GlextexRenderer_enable(&own, kInputWidth, kInputHeight, kGlBilinear), NADREL_OK);
    EXPECT_EQ(nad_GlextexRenderer_init(&own, kInputWidth, kInputHeight, kWidth, kHeight), NADREL_OK);
    for (int frame = 0; frame < 3; ++frame) {
      Frame input(inputScene()), output(kWidth, kHeight);
      EXPECT_EQ(nad_GlextexRenderer_renderByGB(&own, &output.holder, &input.holder, &kWarp), NADREL_OK);
      output.expectShows(warpOf(kWarp));
    }
    EXPECT_EQ(nad_destruct_GlextexRenderer(&own), NADREL_OK);
  };
  // Both are joined when the test body ends, before the fixture destroys the heap they use.
  const std::jthread front(runCamera), back(runCamera);
}

// Here no host context exists, so after each attempt the thread must have no current context and
// the display no reference left.
TEST(GlextexRendererWithoutHost, IsDestructibleAfterAnyFailureToStart) {
  const auto startAndDestruct = [](nad_Env* heap) {
    nad_GlextexRenderer renderer;
    EXPECT_EQ(nad_construct_GlextexRenderer(&renderer, heap), NADREL_OK);
    nad_Result result = nad_GlextexRenderer_enable(&renderer, 64, 64, kGlBilinear);
    // Init is tried only after a successful enable, and the destruct below has to cope with a
    // failure of either.
    if (result == NADREL_OK) result = nad_GlextexRenderer_init(&renderer, 64, 64, 64, 64);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_EQ(nad_destruct_GlextexRenderer(&renderer), NADREL_OK);
    EXPECT_EQ(platform::displayReferences(), 0);
    return result;
  };
  // Repeats the start with allocations failing, each time through the same checks inside the
  // function.
  expectEveryAllocationFailureIsHandled(startAndDestruct, 1 << 20);

  TestHeap heap;
  // Without a display the start must fail even though the heap has room.
  const platform::ScopedDriver driver({.hasDisplay = false});
  EXPECT_EQ(startAndDestruct(heap), NADREL_ERROR_GENERAL);
}

}  // namespace
}  // namespace nadrel
