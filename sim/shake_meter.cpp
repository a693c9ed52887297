#include "sim/shake_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace sim {
namespace {

constexpr int kCoarsestWidth = 100;
constexpr int kSearchRadius = 5;

/// As shares of the frame's width and height.
constexpr std::array<Point, ShakeMeter::kWindows> kWindowCentres{
    {{0.5, 0.5}, {0.27, 0.3}, {0.73, 0.3}, {0.27, 0.7}, {0.73, 0.7}}};

template <typename Visit>
void forEachInWindow(Point centre, int radius, Visit visit) {
  const int middleX = static_cast<int>(centre.x);
  const int middleY = static_cast<int>(centre.y);
  for (int y = middleY - radius; y <= middleY + radius; ++y) {
    for (int x = middleX - radius; x <= middleX + radius; ++x) visit(x, y);
  }
}

}  // namespace

double shakeOf(const std::vector<Point>& path) {
  constexpr size_t kSpan = 15;
  if (path.size() < kSpan) throw std::invalid_argument("too few frames to measure shake");
  double sumOfSquares = 0;
  for (size_t first = 0; first + kSpan <= path.size(); ++first) {
    Point deviation = path[first + kSpan / 2];
    for (size_t i = first; i < first + kSpan; ++i)
      deviation = {deviation.x - path[i].x / kSpan, deviation.y - path[i].y / kSpan};
    sumOfSquares += deviation.x * deviation.x + deviation.y * deviation.y;
  }
  return std::sqrt(sumOfSquares / static_cast<double>(path.size() - kSpan + 1));
}

double ShakeMeter::Level::at(int x, int y) const {
  return samples[std::clamp(y, 0, height - 1) * width + std::clamp(x, 0, width - 1)];
}

double ShakeMeter::Level::at(Point position) const {
  const int x = static_cast<int>(std::floor(position.x));
  const int y = static_cast<int>(std::floor(position.y));
  const auto alongRow = [&](int row) { return at(x, row) + (at(x + 1, row) - at(x, row)) * (position.x - x); };
  const double upper = alongRow(y);
  return upper + (alongRow(y + 1) - upper) * (position.y - y);
}

ShakeMeter::Level ShakeMeter::Level::halved() const {
  Level half{width / 2, height / 2, std::vector<uint8_t>(width / 2 * (height / 2))};
  for (int y = 0; y < half.height; ++y) {
    const uint8_t* top = &samples[2 * y * width];
    uint8_t* row = &half.samples[y * half.width];
    for (int x = 0; x < half.width; ++x)
      row[x] = (top[2 * x] + top[2 * x + 1] + top[width + 2 * x] + top[width + 2 * x + 1] + 2) / 4;
  }
  return half;
}

/// The whole-pixel shift with the least squared difference.
Point ShakeMeter::search(const Level& before, const Level& after, Point centre) {
  Point best{};
  double leastCost = std::numeric_limits<double>::infinity();
  forEachInWindow({}, kSearchRadius, [&](int shiftX, int shiftY) {
    double cost = 0;
    forEachInWindow(centre, before.height / 6, [&](int x, int y) {
      const double difference = after.at(x + shiftX, y + shiftY) - before.at(x, y);
      cost += difference * difference;
    });
    if (cost < leastCost) best = {static_cast<double>(shiftX), static_cast<double>(shiftY)};
    leastCost = std::min(leastCost, cost);
  });
  return best;
}

/// Gauss-Newton steps on the squared difference.
Point ShakeMeter::refine(const Level& before, const Level& after, Point centre, Point shift) {
  constexpr int kMaxSteps = 6;
  constexpr double kSettled = 0.005;
  for (int step = 0; step < kMaxSteps; ++step) {
    double xx = 0, xy = 0, yy = 0, xe = 0, ye = 0;
    forEachInWindow(centre, std::clamp(before.height / 6, 6, 20), [&](int x, int y) {
      const double slopeX = (before.at(x + 1, y) - before.at(x - 1, y)) / 2;
      const double slopeY = (before.at(x, y + 1) - before.at(x, y - 1)) / 2;
      const double error = before.at(x, y) - after.at({x + shift.x, y + shift.y});
      xx += slopeX * slopeX, xy += slopeX * slopeY, yy += slopeY * slopeY;
      xe += slopeX * error, ye += slopeY * error;
    });
    const double determinant = xx * yy - xy * xy;
    if (determinant < 1) break;  // Nothing to hold on to.
    const Point change{(yy * xe - xy * ye) / determinant, (xx * ye - xy * xe) / determinant};
    shift = {shift.x + change.x, shift.y + change.y};
    if (std::hypot(change.x, change.y) < kSettled) break;
  }
  return shift;
}

void ShakeMeter::add(LumaView luma) {
  std::vector<Level> pyramid{{luma.width, luma.height, {}}};
  for (int y = 0; y < luma.height; ++y) {
    const uint8_t* row = luma.data + y * luma.pitch;
    pyramid[0].samples.insert(pyramid[0].samples.end(), row, row + luma.width);
  }
  while (pyramid.back().width > kCoarsestWidth) pyramid.push_back(pyramid.back().halved());

  for (size_t window = 0; window < kWindows; ++window) {
    Point shift{};
    for (size_t level = previous_.size(); level-- > 0;) {
      const Point centre{kWindowCentres[window].x * pyramid[level].width,
                         kWindowCentres[window].y * pyramid[level].height};
      const bool coarsest = level + 1 == previous_.size();
      const Point guess = coarsest ? search(previous_[level], pyramid[level], centre) : Point{2 * shift.x, 2 * shift.y};
      shift = refine(previous_[level], pyramid[level], centre, guess);
    }
    std::vector<Point>& path = paths_[window];
    path.push_back(path.empty() ? Point{} : Point{path.back().x + shift.x, path.back().y + shift.y});
  }
  previous_ = std::move(pyramid);
}

double ShakeMeter::shake() const {
  double sumOfSquares = 0;
  for (const std::vector<Point>& path : paths_) sumOfSquares += std::pow(shakeOf(path), 2);
  return std::sqrt(sumOfSquares / kWindows);
}

}  // namespace sim
