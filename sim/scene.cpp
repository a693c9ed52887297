#include "sim/scene.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace sim {
namespace {

constexpr int kSide = 1024;

int wrapped(int64_t coordinate) { return static_cast<int>(coordinate & (kSide - 1)); }

uint8_t toByte(double value) { return static_cast<uint8_t>(value + 0.5); }

/// One pass of the binomial filter 1 2 1 between texels that lie `step` apart in memory.
void blur(std::vector<uint8_t>& plane, size_t step) {
  std::vector<uint8_t> source(plane.end() - step, plane.end());
  source.insert(source.end(), plane.begin(), plane.end());
  source.insert(source.end(), plane.begin(), plane.begin() + step);
  const uint8_t* in = source.data();
  uint8_t* out = plane.data();
  for (size_t i = 0, count = plane.size(); i < count; ++i)
    out[i] = (in[i] + 2 * in[i + step] + in[i + 2 * step] + 2) >> 2;
}

/// The scene positions of one row's pixels, interpolated between exact ones.
void mapRow(std::vector<Point>& positions, int y, const std::function<Point(Point)>& toScene) {
  constexpr int kSpan = 8;
  const int width = static_cast<int>(positions.size());
  Point right = toScene({0, static_cast<double>(y)});
  for (int start = 0; start < width; start += kSpan) {
    const Point left = right;
    right = toScene({static_cast<double>(start + kSpan), static_cast<double>(y)});
    for (int x = start; x < std::min(start + kSpan, width); ++x) {
      const double share = static_cast<double>(x - start) / kSpan;
      positions[x] = {left.x + (right.x - left.x) * share, left.y + (right.y - left.y) * share};
    }
  }
}

}  // namespace

Scene::Scene(Colour ground) {
  for (size_t channel = 0; channel < planes_.size(); ++channel) planes_[channel].assign(kSide * kSide, ground[channel]);
}

Scene::Scene(uint32_t seed) : Scene(Colour{128, 128, 128}) {
  std::mt19937 random(seed);
  const auto between = [&](int low, int high) { return low + static_cast<int>(random() % (high - low + 1)); };
  const auto level = [&](int low, int high) { return static_cast<uint8_t>(between(low, high)); };

  // Large panels cover the ground; each finer layer covers about a quarter of what lies below.
  struct Layer {
    int size;
    int count;
  };
  for (const Layer layer : {Layer{192, 90}, {96, 50}, {48, 200}, {24, 700}, {12, 2200}}) {
    for (int panel = 0; panel < layer.count; ++panel) {
      const std::array box{between(0, kSide - 1), between(0, kSide - 1), between(layer.size / 2, layer.size),
                           between(layer.size / 2, layer.size)};
      paint(box[0], box[1], box[2], box[3], {level(30, 225), level(100, 156), level(100, 156)});
    }
  }
  soften();
}

Scene Scene::uprightBars(int spacing) {
  Scene scene(Colour{220, 128, 128});
  for (int left = 0; left < kSide; left += spacing) scene.paint(left, 0, 8, kSide, {30, 128, 128});
  scene.soften();
  return scene;
}

void Scene::paint(int left, int top, int width, int height, Colour colour) {
  const int beforeSeam = std::min(width, kSide - left);
  for (size_t channel = 0; channel < planes_.size(); ++channel) {
    for (int y = top; y < top + height; ++y) {
      uint8_t* row = &planes_[channel][wrapped(y) * kSide];
      std::fill_n(row + left, beforeSeam, colour[channel]);
      std::fill_n(row, width - beforeSeam, colour[channel]);
    }
  }
}

void Scene::soften() {
  for (Plane& plane : planes_) {
    for (const size_t step : {1, 1, kSide, kSide}) blur(plane, step);
  }
}

double Scene::sample(const Plane& plane, Point position) {
  const double left = std::floor(position.x);
  const double top = std::floor(position.y);
  const int x0 = wrapped(static_cast<int64_t>(left));
  const int y0 = wrapped(static_cast<int64_t>(top));
  const auto alongRow = [&](int y) {
    const uint8_t* row = &plane[y * kSide];
    return row[x0] + (row[wrapped(x0 + 1)] - row[x0]) * (position.x - left);
  };
  const double upper = alongRow(y0);
  return upper + (alongRow(wrapped(y0 + 1)) - upper) * (position.y - top);
}

Frame Scene::render(int width, int height, const std::function<Point(Point)>& toScene) const {
  Frame frame(width, height);
  std::vector<Point> positions(width);
  for (int y = 0; y < height; ++y) {
    mapRow(positions, y, toScene);
    uint8_t* lumaRow = frame.luma() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) lumaRow[x] = toByte(luma(positions[x]));
    if (y % 2 != 0) continue;
    uint8_t* chromaRow = frame.chroma() + static_cast<size_t>(y / 2) * width;
    for (int x = 0; x < width; ++x) chromaRow[x] = toByte(sample(planes_[1 + x % 2], positions[x - x % 2]));
  }
  return frame;
}

}  // namespace sim
