// The oracle of every multi-image fitter: random scenes, and a naive Gauss-Newton over their raw matches.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "runtime/math/linear_solver.h"
#include "support/matrix_expectations.h"

namespace nadrel {

/// Scenes are square, and seen under this many degrees across the diagonal.
inline constexpr double kSceneViewAngle = 60;
inline constexpr int kSceneSide = 100;

using Unknowns = std::vector<double>;

struct TestMatch {
  int imageA;
  Point2d a;
  int imageB;
  Point2d b;
  double weight;
};

inline Vector3 planarError(const Vector3& p, const Vector3& q, int /*side*/) {
  return {p.x * q.z - q.x * p.z, p.y * q.z - q.y * p.z, 0};
}

inline double sceneFocalLength(int side) { return side * std::sqrt(0.5) / std::tan(kSceneViewAngle * kPi / 360); }

inline Vector3 directionError(const Vector3& p, const Vector3& q, int side) {
  const auto direction = [&](const Vector3& v) {
    const Vector3 ray = {v.x / v.z - 0.5 * side, v.y / v.z - 0.5 * side, sceneFocalLength(side)};
    return ray / std::sqrt(dot(ray, ray));
  };
  return direction(p) - direction(q);
}

/// A family of maps from an image into image 0, whose unknowns are zero for no motion.
struct MapFamily {
  Matrix3 (*map)(const double* unknowns, int side);
  size_t unknowns;
  Vector3 (*error)(const Vector3& p, const Vector3& q, int side) = planarError;
  int side = kSceneSide;
};

inline Matrix3 projectiveMap(const double* u, int /*side*/) {
  return {1 + u[0], u[1], 100 * u[2], u[3], 1 + u[4], 100 * u[5], u[6] / 200, u[7] / 200, 1};
}
inline Matrix3 rotationMap(const double* u, int side) {
  return seenByCamera(multiply(aboutX(u[0]), multiply(aboutY(u[1]), aboutZ(u[2]))), side, side, kSceneViewAngle);
}

inline constexpr MapFamily kProjectiveMaps = {projectiveMap, 8};
inline constexpr MapFamily kRotationMaps = {rotationMap, 3, directionError};

inline Matrix3 mapOf(const MapFamily& family, const Unknowns& unknowns, int image) {
  return image == 0 ? kIdentityMatrix3 : family.map(&unknowns[(image - 1) * family.unknowns], family.side);
}

/// Random motions, and matches between each image and the two before it, given in either order.
struct MatchedScene {
  Unknowns truth;
  std::vector<TestMatch> matches;

  MatchedScene(const MapFamily& family, int imageCount, double noise) : truth((imageCount - 1) * family.unknowns) {
    std::mt19937 random(imageCount);
    const auto within = [&](double limit) { return limit * (static_cast<double>(random()) / 0x1p31 - 1); };
    for (double& unknown : truth) unknown = within(0.02);

    for (int upper = 1; upper < imageCount; ++upper) {
      for (int i = 0; i < 24; ++i) {
        const int lower = std::max(0, upper - 1 - i % 2);
        const Point2d spot = Point2d{0.5 + within(0.5), 0.5 + within(0.5)} * family.side;
        const auto seenIn = [&](int image) {
          return mapPoint(adjugate(mapOf(family, truth, image)), spot) + Point2d{within(noise), within(noise)};
        };
        const int first = i % 3 == 0 ? upper : lower, second = lower + upper - first;
        matches.push_back({first, seenIn(first), second, seenIn(second), 1 + i % 4 * 0.5});
      }
    }
  }
};

using Penalty = double (*)(const Unknowns& unknowns, const TestMatch& match);

inline double noPenalty(const Unknowns&, const TestMatch&) { return 1; }

/// Minimises the sum of the squared errors, with numerical derivatives. Each is scaled by
/// penalty(unknowns, match), relative to its value at the start of the iteration. The steps are not damped, so with a
/// penalty they settle only for noise up to about 0.3 pixels.
inline Unknowns fitNaively(const MapFamily& family, const MatchedScene& scene, Penalty penalty) {
  Unknowns unknowns = scene.truth;
  const auto errorOf = [&](const Unknowns& trial, const TestMatch& match) {
    const Vector3 p = multiply(mapOf(family, trial, match.imageA), Vector3{match.a.x, match.a.y, 1});
    const Vector3 q = multiply(mapOf(family, trial, match.imageB), Vector3{match.b.x, match.b.y, 1});
    return family.error(p, q, family.side) * std::sqrt(match.weight * penalty(trial, match) / penalty(unknowns, match));
  };

  const size_t size = unknowns.size();
  std::vector<double> step;
  for (int iteration = 0; iteration < 30; ++iteration) {
    std::vector<double> normal(size * size);
    step.assign(size, 0);
    for (const TestMatch& match : scene.matches) {
      std::vector<Vector3> slopes;
      for (size_t i = 0; i < size; ++i) {
        Unknowns above = unknowns, below = unknowns;
        above[i] += 1e-5;
        below[i] -= 1e-5;
        slopes.push_back((errorOf(above, match) - errorOf(below, match)) / 2e-5);
        step[i] -= dot(slopes[i], errorOf(unknowns, match));
      }
      for (size_t i = 0; i < size * size; ++i) normal[i] += dot(slopes[i / size], slopes[i % size]);
    }
    const SquareMatrixView matrix = {normal.data(), static_cast<int>(size)};
    factorizeLu(matrix, PivotScaling::kDivide);
    substituteLu(matrix, step.data());
    std::ranges::transform(unknowns, step, unknowns.begin(), std::plus{});
  }
  for (const double change : step) EXPECT_NEAR(change, 0, 1e-7) << "the naive fit has not settled";
  return unknowns;
}

/// exp(R) of the restraint at its default tolerances, toward no motion.
inline double restraintOf(const Unknowns& unknowns, const TestMatch& match) {
  constexpr double kTolerances[] = {1, 1, 1e10, 1, 1, 1e10, 0.001, 0.001};
  double sum = 0;
  for (const int image : {match.imageA, match.imageB}) {
    const Matrix3 map = mapOf(kProjectiveMaps, unknowns, image);
    for (size_t i = 0; i < 8; ++i) sum += std::pow((map[i] - kIdentityMatrix3[i]) / kTolerances[i], 2);
  }
  return std::exp(sum);
}

}  // namespace nadrel
