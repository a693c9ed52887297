#include "engine/detector/pixel_kernels.h"

#include <hwy/highway.h>

#include <type_traits>

#include "runtime/math/vector_loop.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

/// The samples at `pixels`, one in each lane of `Lanes`.
template <typename Lanes>
HWY_INLINE hn::Vec<Lanes> loadWidened(const uint8_t* pixels) {
  return hn::PromoteTo(Lanes(), hn::LoadU(hn::Rebind<uint8_t, Lanes>(), pixels));
}

/// a + b, for scalars or vectors.
template <typename T>
HWY_INLINE T plus(T a, T b) {
  if constexpr (std::is_arithmetic_v<T>) {
    return a + b;
  } else {
    return hn::Add(a, b);
  }
}

/// Exact for rows of up to 66,000 pixels.
uint32_t squaredDifferencesOfRow(const uint8_t* a, const uint8_t* b, int32_t width) {
  using Words = hn::ScalableTag<uint16_t>;
  constexpr hn::ScalableTag<uint32_t> kSums;

  auto sums = hn::Zero(kSums);
  const int32_t rest = lanes::forEachWholeVector(Words(), int32_t{0}, width, [&](int32_t x) {
    // A negative difference wraps, and its square wraps back.
    const auto difference = hn::Sub(loadWidened<Words>(a + x), loadWidened<Words>(b + x));
    const auto squarePairs = hn::BitCast(kSums, hn::Mul(difference, difference));
    sums = hn::Add(sums, hn::Add(hn::ShiftRight<16>(squarePairs), hn::And(squarePairs, hn::Set(kSums, 0xFFFF))));
  });

  uint32_t sum = hn::GetLane(hn::SumOfLanes(kSums, sums));
  for (int32_t x = rest; x < width; ++x) sum += (a[x] - b[x]) * (a[x] - b[x]);
  return sum;
}

/// Sixteen times the filter's value at `center`, for scalars or vectors as `load` gives them.
template <typename Load>
HWY_INLINE auto binomialSum(const uint8_t* center, ptrdiff_t pitch, Load load) {
  const auto across = [&](const uint8_t* p) { return plus(plus(plus(load(p - 1), load(p)), load(p)), load(p + 1)); };
  const auto middle = across(center);
  return plus(plus(plus(across(center - pitch), middle), middle), across(center + pitch));
}

}  // namespace

uint64_t sumOfSquaredDifferences(PlaneView<const uint8_t> a, PlaneView<const uint8_t> b) {
  uint64_t sum = 0;
  for (int32_t y = 0; y < a.height(); ++y) sum += squaredDifferencesOfRow(a.row(y), b.row(y), a.width());
  return sum;
}

void smoothInterior(PlaneView<uint8_t> destination, PlaneView<const uint8_t> source) {
  using Words = hn::ScalableTag<int16_t>;
  constexpr hn::Rebind<uint8_t, Words> kBytes;

  for (int32_t y = 1; y + 1 < source.height(); ++y) {
    const uint8_t* in = source.row(y);
    uint8_t* out = destination.row(y);
    // The columns between the first and the last, whose neighbours on both sides are in the row.
    lanes::forEachVectorThenValue(
        Words(), int32_t{1}, source.width() - 1,
        [&](int32_t x) {
          const auto sum = binomialSum(in + x, source.pitch(), [](const uint8_t* p) { return loadWidened<Words>(p); });
          hn::StoreU(hn::DemoteTo(kBytes, hn::ShiftRight<4>(hn::Add(sum, hn::Set(Words(), 8)))), kBytes, out + x);
        },
        [&](int32_t x) {
          out[x] = static_cast<uint8_t>(
              (binomialSum(in + x, source.pitch(), [](const uint8_t* p) { return int{*p}; }) + 8) >> 4);
        });
  }
}

}  // namespace nadrel
