#include "motion/quaternion.h"

#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "motion/camera_rotation.h"
#include "runtime/math/elementary.h"
#include "runtime/math/lookup_table.h"
#include "runtime/math/raw_double.h"
#include "runtime/math/vector_loop.h"

namespace nadrel {
namespace {

/// A vector or quaternion no longer than this has no direction to speak of.
constexpr double kNegligibleLength = 1e-8;

/// Every node of a warp grid normalises a quaternion whose squared length is 1 but for rounding. These are the roots
/// of the doubles next to 1, in their order, just as nad_RawDouble_sqrt computes them.
constexpr size_t kSquaresNearOne = 128;
constexpr uint64_t kFirstSquareNearOne = double_bits::toBits(1.0) - kSquaresNearOne / 2;
constexpr auto kRootsNearOne = makeLookupTable<double, kSquaresNearOne>(
    [](int index) { return elementary::sqrt(double_bits::fromBits(kFirstSquareNearOne + index)); });

/// The rotation about a unit axis whose half angle has `sine` and `cosine`.
nad_Quaternion fromHalfAngle(const Vector3& unitAxis, double sine, double cosine) {
  const Vector3 imaginary = unitAxis * sine;
  return {imaginary.x, imaginary.y, imaginary.z, cosine};
}

nad_Quaternion aboutAxis(const Vector3& unitAxis, double angle) {
  return fromHalfAngle(unitAxis, nad_RawDouble_sin(angle / 2), nad_RawDouble_cos(angle / 2));
}

/// The multiple of `matrix` with determinant 1, unless it mirrors or is singular.
std::optional<Matrix3> withUnitDeterminant(const Matrix3& matrix) {
  const double det = determinant(matrix);
  if (!(det > 0)) return std::nullopt;
  return divided(matrix, nad_RawDouble_incomplete_pow(det, 1.0 / 3));
}

/// The rotation about an axis in the image plane that carries the optical axis to `direction`.
nad_Quaternion tiltToward(const Vector3& direction) {
  const Point2d offset = Point2d{direction.x, direction.y} / direction.z;
  const double distance = nad_RawDouble_sqrt(dot(offset, offset));
  if (!(distance > 0)) return kIdentityQuaternion;
  return aboutAxis({-offset.y / distance, offset.x / distance, 0}, nad_RawDouble_asin(distance));
}

double squaredNorm(const nad_Quaternion& q) { return q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w; }

double rootOfSquaredNorm(double square) {
  const uint64_t index = double_bits::toBits(square) - kFirstSquareNearOne;
  return index < kSquaresNearOne ? kRootsNearOne[index] : nad_RawDouble_sqrt(square);
}

}  // namespace

double norm(const nad_Quaternion& q) { return rootOfSquaredNorm(squaredNorm(q)); }

nad_Quaternion normalized(const nad_Quaternion& q) {
  const double size = norm(q);
  if (!(size > kNegligibleLength)) return kIdentityQuaternion;
  const double divisor = q.w > 0 ? size : -size;
  return {q.x / divisor, q.y / divisor, q.z / divisor, q.w / divisor};
}

// Not taken into quaternionExpEach, whose lanes it mends: there it would make each call of that take more instructions.
[[gnu::noinline]] nad_Quaternion quaternionExp(const Vector3& rotationVector) {
  return quaternionExp(rotationVector, length(rotationVector));
}

// ExpLanes has these operations in vector lanes.
nad_Quaternion quaternionExp(const Vector3& rotationVector, double angle) {
  if (!(kNegligibleLength < angle)) return kIdentityQuaternion;
  const double half = angle / 2;
  const double sine = nad_RawDouble_sin(half);
  const double cosine = nad_RawDouble_cos(half);
  // aboutAxis() of the unit axis. Taken as a pair, x and y go through one vector of two; with the four components
  // apart, g++ moves the quaternion as one wide vector and realigns the stack for it.
  const Point2d planar = Point2d{rotationVector.x, rotationVector.y} / angle * sine;
  return {planar.x, planar.y, rotationVector.z / angle * sine, cosine};
}

namespace {

namespace hn = lanes::hn;
/// The groups of values that the vector forms take stage by stage, so that the long chains of operations of its
/// vectors, each operation waiting for the last, overlap in the processor: about as many as the rows of a grid that are
/// asked together, and at least two vectors.
using Group = lanes::ColumnBatch<16, 2>;

/// quaternionExp() in vector lanes, operation for operation, within the range where its root, sine and cosine take no
/// branch, in stages over a group.
struct ExpLanes {
  const Vector3* vectors;
  HWY_ALIGN Group::Column squares;
  HWY_ALIGN Group::Column angles;

  /// The squared lengths, as dot() sums them, and their roots.
  void measure(size_t first) {
    const lanes::DoubleLanes d;
    lanes::Doubles x, y, z;
    hn::LoadInterleaved3(d, &vectors[first].x, x, y, z);
    const lanes::Doubles square = hn::Add(hn::Add(hn::Mul(x, x), hn::Mul(y, y)), hn::Mul(z, z));
    hn::Store(square, d, &squares[first]);
    hn::Store(elementary::sqrtOfPositiveNormal(square), d, &angles[first]);
  }

  /// The rotations, from the lengths: aboutAxis() of the unit axis where the vector turns, else the identity. False if
  /// a lane lies outside the branch-free range, and is then left to the caller.
  bool turn(size_t first, nad_Quaternion* rotations) const {
    const lanes::DoubleLanes d;
    lanes::Doubles x, y, z;
    hn::LoadInterleaved3(d, &vectors[first].x, x, y, z);
    const lanes::Doubles angle = hn::Load(d, &angles[first]);
    const auto turns = hn::Lt(hn::Set(d, kNegligibleLength), angle);
    const lanes::Doubles half = hn::Div(angle, hn::Set(d, 2));
    // nad_RawDouble_sin and nad_RawDouble_cos without their branches.
    const lanes::Doubles sineArgument = elementary::sineArgument(half);
    const lanes::Doubles cosineArgument = hn::Abs(half);
    const lanes::Doubles sine = elementary::cosWithinHalfTurn(sineArgument);
    const auto imaginary = [&](lanes::Doubles component) {
      return hn::IfThenElse(turns, hn::Mul(hn::Div(component, angle), sine), hn::Zero(d));
    };
    const lanes::Doubles w = hn::IfThenElse(turns, elementary::cosWithinHalfTurn(cosineArgument), hn::Set(d, 1));
    hn::StoreInterleaved4(imaginary(x), imaginary(y), imaginary(z), w, d, &rotations[first].x);
    const auto inRange =
        hn::And(elementary::isWithinHalfTurn(sineArgument), elementary::isWithinHalfTurn(cosineArgument));
    return hn::AllTrue(d, hn::And(elementary::isPositiveNormal(hn::Load(d, &squares[first])), inRange));
  }
};

}  // namespace

void quaternionExpEach(std::span<const Vector3> rotationVectors, std::span<nad_Quaternion> rotations) {
  const size_t group = Group::fullLanes();
  const size_t count = rotationVectors.size();
  ExpLanes stages;
  // The last group takes only the vectors that it needs, the last of them filled up with copies of its first value.
  std::array<Vector3, Group::kLanes> paddedVectors;
  std::array<nad_Quaternion, Group::kLanes> paddedTurns;
  for (size_t first = 0; first < count; first += group) {
    const size_t used = std::min(group, count - first);
    const size_t lanesUsed = Group::lanesFor(used);
    stages.vectors = &rotationVectors[first];
    nad_Quaternion* turns = &rotations[first];
    if (used < lanesUsed) {
      std::fill_n(std::copy_n(stages.vectors, used, paddedVectors.begin()), lanesUsed - used, rotationVectors[first]);
      stages.vectors = paddedVectors.data();
      turns = paddedTurns.data();
    }
    Group::forEachVector(lanesUsed, [&](size_t lane) { stages.measure(lane); });
    bool isBranchFree = true;
    Group::forEachVector(lanesUsed, [&](size_t lane) { isBranchFree = stages.turn(lane, turns) && isBranchFree; });
    if (used < lanesUsed) std::copy_n(paddedTurns.begin(), used, &rotations[first]);
    if (isBranchFree) continue;
    for (size_t lane = first; lane < first + used; ++lane) rotations[lane] = quaternionExp(rotationVectors[lane]);
  }
}

void multiplyEach(std::span<const nad_Quaternion> lefts, std::span<const nad_Quaternion> rights,
                  std::span<nad_Quaternion> products) {
  const lanes::DoubleLanes d;
  lanes::forEachVectorThenValue(
      d, size_t{0}, lefts.size(),
      [=](size_t first) {
        // operator* in every lane, term for term.
        lanes::Doubles ax, ay, az, aw, bx, by, bz, bw;
        hn::LoadInterleaved4(d, &lefts[first].x, ax, ay, az, aw);
        hn::LoadInterleaved4(d, &rights[first].x, bx, by, bz, bw);
        const auto x = hn::Sub(hn::Add(hn::Add(hn::Mul(aw, bx), hn::Mul(ax, bw)), hn::Mul(ay, bz)), hn::Mul(az, by));
        const auto y = hn::Add(hn::Add(hn::Sub(hn::Mul(aw, by), hn::Mul(ax, bz)), hn::Mul(ay, bw)), hn::Mul(az, bx));
        const auto z = hn::Add(hn::Sub(hn::Add(hn::Mul(aw, bz), hn::Mul(ax, by)), hn::Mul(ay, bx)), hn::Mul(az, bw));
        const auto w = hn::Sub(hn::Sub(hn::Sub(hn::Mul(aw, bw), hn::Mul(ax, bx)), hn::Mul(ay, by)), hn::Mul(az, bz));
        hn::StoreInterleaved4(x, y, z, w, d, &products[first].x);
      },
      [&](size_t index) { products[index] = lefts[index] * rights[index]; });
}

Vector3 quaternionLog(const nad_Quaternion& q) {
  const double sineSquared = 1 - q.w * q.w;
  if (!(sineSquared > 0)) return {};
  const double sine = nad_RawDouble_sqrt(sineSquared);
  const double angle = 2 * nad_RawDouble_asin(sine);
  return Vector3{q.x, q.y, q.z} * (q.w < 0 ? -angle : angle) / sine;
}

Matrix3 rotationMatrixOf(const nad_Quaternion& unit) {
  const auto [x, y, z, w] = unit;
  // clang-format off
  return {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
          2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
          2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
  // clang-format on
}

// squaredNormsOf() and pixelSpaceRotationsOf() have these operations in vector lanes, for homographyEach().
nad_Mvec8Real homographyOf(const nad_Quaternion& q, double focalLength) {
  return toMvec(toPixelSpace(rotationMatrixOf(normalized(q)), focalLength));
}

namespace {

using lanes::DoubleLanes;
using DoubleVector = lanes::Doubles;
/// Per lane of a group, the entries of a homography: entry e of lane l at [e][l].
using EntryColumns = std::array<Group::Column, 9>;

/// squaredNorm() in every lane, the first step of homographyOf()'s normalized().
DoubleVector squaredNormsOf(const nad_Quaternion* rotations) {
  const DoubleLanes d;
  DoubleVector x, y, z, w;
  hn::LoadInterleaved4(d, &rotations->x, x, y, z, w);
  const auto square = [](DoubleVector value) { return hn::Mul(value, value); };
  return hn::Add(hn::Add(hn::Add(square(x), square(y)), square(z)), square(w));
}

/// rotationMatrixOf() of the quaternions divided by their norms `sizes`, signed as w is, as normalized() does it, and
/// taken to pixel space as homographyOf() does, into the lanes of `columns` from `first` on.
void pixelSpaceRotationsOf(const nad_Quaternion* rotations, const double* sizes, double focalLength,
                           EntryColumns& columns, size_t first) {
  const DoubleLanes d;
  DoubleVector x, y, z, w;
  hn::LoadInterleaved4(d, &rotations->x, x, y, z, w);
  const DoubleVector size = hn::Load(d, sizes);
  const DoubleVector divisor = hn::IfThenElse(hn::Gt(w, hn::Zero(d)), size, hn::Neg(size));
  x = hn::Div(x, divisor);
  y = hn::Div(y, divisor);
  z = hn::Div(z, divisor);
  w = hn::Div(w, divisor);

  const DoubleVector two = hn::Set(d, 2);
  const DoubleVector focal = hn::Set(d, focalLength);
  // 2 (a b + c e), 2 (a b - c e) and 1 - 2 (a a + b b), as rotationMatrixOf() forms them.
  const auto twiceSum = [&](DoubleVector a, DoubleVector b, DoubleVector c, DoubleVector e) {
    return hn::Mul(two, hn::Add(hn::Mul(a, b), hn::Mul(c, e)));
  };
  const auto twiceDifference = [&](DoubleVector a, DoubleVector b, DoubleVector c, DoubleVector e) {
    return hn::Mul(two, hn::Sub(hn::Mul(a, b), hn::Mul(c, e)));
  };
  const auto diagonal = [&](DoubleVector a, DoubleVector b) {
    return hn::Sub(hn::Set(d, 1), hn::Mul(two, hn::Add(hn::Mul(a, a), hn::Mul(b, b))));
  };
  const auto store = [&](size_t entry, DoubleVector value) { hn::Store(value, d, &columns[entry][first]); };
  store(0, diagonal(y, z));
  store(1, twiceDifference(x, y, z, w));
  store(2, hn::Mul(twiceSum(x, z, y, w), focal));
  store(3, twiceSum(x, y, z, w));
  store(4, diagonal(x, z));
  store(5, hn::Mul(twiceDifference(y, z, x, w), focal));
  store(6, hn::Div(twiceDifference(x, z, y, w), focal));
  store(7, hn::Div(twiceSum(y, z, x, w), focal));
  store(8, diagonal(x, y));
}

}  // namespace

void homographyEach(std::span<const nad_Quaternion> rotations, double focalLength,
                    std::span<nad_Mvec8Real> homographies) {
  // The lane form of homographyOf, operation for operation, in stages over the whole vectors of a group; a lane whose
  // norm is negligible is mended after.
  const size_t width = hn::Lanes(DoubleLanes());
  size_t first = 0;
  while (rotations.size() - first >= width) {
    const size_t used = std::min(Group::fullLanes(), (rotations.size() - first) / width * width);
    const nad_Quaternion* group = &rotations[first];
    HWY_ALIGN Group::Column sizes;
    for (size_t lane = 0; lane < used; lane += width) {
      hn::Store(squaredNormsOf(group + lane), DoubleLanes(), &sizes[lane]);
    }
    for (size_t lane = 0; lane < used; ++lane) sizes[lane] = rootOfSquaredNorm(sizes[lane]);
    HWY_ALIGN EntryColumns columns;
    for (size_t lane = 0; lane < used; lane += width) {
      pixelSpaceRotationsOf(group + lane, &sizes[lane], focalLength, columns, lane);
    }
    for (size_t lane = 0; lane < used; ++lane) {
      nad_Mvec8Real& homography = homographies[first + lane];
      for (size_t entry = 0; entry < columns.size(); ++entry) homography.m[entry] = columns[entry][lane];
      homography.extra = {};
      if (!(sizes[lane] > kNegligibleLength)) homography = homographyOf(group[lane], focalLength);
    }
    first += used;
  }
  for (; first < rotations.size(); ++first) homographies[first] = homographyOf(rotations[first], focalLength);
}

nad_Quaternion quaternionFromMatrix(const Matrix3& rotation, DiagonalSum order) {
  const auto component = [](double fourSquares, bool negative) {
    const double magnitude = 0.5 * nad_RawDouble_sqrt(std::max(0.0, fourSquares));
    return negative ? -magnitude : magnitude;
  };
  const Matrix3& r = rotation;
  const std::array<double, 4> squares =
      order == DiagonalSum::kUnitFirst
          ? std::array{1 + r[0] - r[4] - r[8], 1 - r[0] + r[4] - r[8], 1 - r[0] - r[4] + r[8], 1 + r[0] + r[4] + r[8]}
          : std::array{r[0] - r[4] - r[8] + 1, r[4] - r[0] - r[8] + 1, r[8] - r[0] - r[4] + 1, r[0] + r[4] + r[8] + 1};
  return {component(squares[0], r[7] < r[5]), component(squares[1], r[2] < r[6]), component(squares[2], r[3] < r[1]),
          component(squares[3], false)};
}

nad_Quaternion quaternionFromScaledMatrix(const Matrix3& matrix, DiagonalSum order) {
  const auto rotation = withUnitDeterminant(matrix);
  return rotation ? quaternionFromMatrix(*rotation, order) : kIdentityQuaternion;
}

nad_Quaternion quaternionFromHomography(const nad_Mvec8Real& homography, double focalLength) {
  const auto motion = withUnitDeterminant(toCameraSpace(homography.m, focalLength));
  if (!motion) return kIdentityQuaternion;

  const nad_Quaternion tilt = tiltToward(columnOf(*motion, 2));
  const Vector3 xAxis = columnOf(*motion, 0);
  const Vector3 yAxis = columnOf(*motion, 1);
  const double roll = nad_RawDouble_atan2(xAxis.y / length(xAxis), yAxis.y / length(yAxis));
  return std::abs(roll) > kNegligibleLength ? tilt * aboutAxis({0, 0, 1}, roll) : tilt;
}

}  // namespace nadrel
