// Separate matrices through the host API. The grid then only undistorts the newest frame, and the matrix that steadies
// the delayed one reaches only a host that renders for itself: grid mode.

#include <cmath>

#include "host/test_host.h"
#include "sim/shake_meter.h"

namespace nadrel {
namespace {

constexpr int kDelay = 2;
constexpr int kFrames = 24;
const sim::CameraSettings kShakyCamera = {.width = 320, .height = 192, .motion = {.tremor = 0.5}};

/// Bilinear luma, with the edges repeated.
double lumaAt(const sim::Frame& frame, double x, double y) {
  x = std::clamp(x, 0.0, frame.width - 1.001);
  y = std::clamp(y, 0.0, frame.height - 1.001);
  const int left = static_cast<int>(x), top = static_cast<int>(y);
  const sim::LumaView luma = frame.lumaView();
  return std::lerp(std::lerp(1.0 * luma.at(left, top), 1.0 * luma.at(left + 1, top), x - left),
                   std::lerp(1.0 * luma.at(left, top + 1), 1.0 * luma.at(left + 1, top + 1), x - left), y - top);
}

/// A picture of `width` x `height` whose pixel (x, y) shows `source` where `from` points.
template <typename From>
sim::Frame warped(const sim::Frame& source, int width, int height, From from) {
  sim::Frame picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto [fromX, fromY] = from(x, y);
      picture.luma()[y * width + x] = static_cast<uint8_t>(std::lround(lumaAt(source, fromX, fromY)));
    }
  }
  return picture;
}

/// What the host draws along the context's grid, whose nodes span a picture of `width` x `height`.
sim::Frame alongGrid(const HostFrame& frame, const sim::Frame& source, int width, int height) {
  int across = 0, down = 0;
  EXPECT_EQ(NadrelVideoStabilizer_getGridNodeNum(frame.context, &across, &down), NADREL_OK);
  const auto nodes = frame.grid();
  return warped(source, width, height, [&](int x, int y) {
    const double u = 1.0 * x * (across - 1) / width, v = 1.0 * y * (down - 1) / height;
    const int column = std::min(static_cast<int>(u), across - 2), row = std::min(static_cast<int>(v), down - 2);
    const auto node = [&](int i, int j) { return nodes[(row + j) * across + column + i]; };
    const auto mix = [&](auto coordinate) {
      return std::lerp(std::lerp(coordinate(node(0, 0)), coordinate(node(1, 0)), u - column),
                       std::lerp(coordinate(node(0, 1)), coordinate(node(1, 1)), u - column), v - row);
    };
    return std::pair{mix([](auto point) { return point.x; }), mix([](auto point) { return point.y; })};
  });
}

/// What the host draws by the context's stabilisation matrix, from output pixels into `undistorted`.
sim::Frame byStableMatrix(const HostFrame& frame, const sim::Frame& undistorted, int width, int height) {
  nadrel_VideoStabilizer_Matrix3x3 matrix{};
  EXPECT_EQ(NadrelVideoStabilizer_getStableMatrix(frame.context, &matrix), NADREL_OK);
  const auto& m = matrix.m;
  return warped(undistorted, width, height, [&](int x, int y) {
    const double w = m[6] * x + m[7] * y + m[8];
    return std::pair{(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
  });
}

double lumaDistance(const sim::Frame& a, const sim::Frame& b) {
  double sum = 0;
  for (size_t i = 0; i < a.lumaSize(); ++i) sum += std::abs(a.luma()[i] - b.luma()[i]);
  return sum / static_cast<double>(a.lumaSize());
}

/// The delayed frames as a host in grid mode shows them, with or without separate matrices.
std::vector<sim::Frame> showInGridMode(bool separate) {
  TestHost host(kGridMode, kDelay, kShakyCamera);
  if (separate) host.params.option = NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX;
  EXPECT_EQ(host.open(), NADREL_OK);
  const int width = host.params.output_width, height = host.params.output_height;
  std::vector<sim::Frame> undistorted, shown;
  for (int index = 0; index < kFrames; ++index) {
    host.run(1);
    const HostFrame& frame = host.frames[index];
    // The contexts carry grids once the delay has filled, so the frames before it cannot be undistorted.
    if (index < kDelay) continue;
    if (!separate) {
      if (index >= 2 * kDelay) shown.push_back(alongGrid(frame, host.frames[index - kDelay].input, width, height));
      continue;
    }
    // Each frame is undistorted as it comes; the matrix steadies the one of the delay.
    undistorted.push_back(alongGrid(frame, frame.input, kShakyCamera.width, kShakyCamera.height));
    if (index >= 2 * kDelay) shown.push_back(byStableMatrix(frame, undistorted[index - 2 * kDelay], width, height));
  }
  EXPECT_EQ(host.uninit(), NADREL_OK);
  return shown;
}

TEST(SeparateMatrices, TheRenderingModesRefuseThemAtInit) {
  for (const int32_t mode : {kCpuMode, kGpuMode}) {
    SCOPED_TRACE(mode);
    TestHost host(mode, kDelay, kShakyCamera);
    host.params.option = NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX;
    EXPECT_EQ(host.init(), NADREL_ERROR_UNSUPPORTED);
    host.params.option = 0;
    EXPECT_EQ(host.init(), NADREL_OK);
    EXPECT_EQ(host.uninit(), NADREL_OK);
  }
}

TEST(SeparateMatrices, GridModeShowsWhatItShowsWithoutThem) {
  const std::vector<sim::Frame> plain = showInGridMode(false);
  const std::vector<sim::Frame> separate = showInGridMode(true);
  ASSERT_EQ(separate.size(), plain.size());
  sim::ShakeMeter plainShake, separateShake;
  for (size_t frame = 0; frame < plain.size(); ++frame) {
    plainShake.add(plain[frame].lumaView());
    separateShake.add(separate[frame].lumaView());
  }
  EXPECT_LT(separateShake.shake(), 1.2 * plainShake.shake() + 0.05);
  // The two smooth alike and crop alike; only the undistortion is done in another order.
  for (size_t frame = 0; frame < plain.size(); ++frame) {
    EXPECT_LT(lumaDistance(separate[frame], plain[frame]), 1.5) << frame;
  }
}

}  // namespace
}  // namespace nadrel
