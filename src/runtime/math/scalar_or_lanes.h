// The operations of a formula that is written once for doubles and for vectors of them (see vector_loop.h), so that the
// scalar form and the vector form are one text and give the same bits. Each is one IEEE operation, or a choice, in
// either form; a condition is a bool for doubles and a mask for vectors. For doubles they are constexpr.
//
// This header brings in Highway, so a header that many files include keeps it out: the form of its formula for lanes
// goes in a header of its own that only the files running it include, as motion/projective_map.h does for mapPoint().
#pragma once

#include <hwy/highway.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace nadrel::either {

namespace hn = hwy::HWY_NAMESPACE;

template <typename T>
inline constexpr bool kIsScalar = std::is_arithmetic_v<T>;

/// `value` in the form of T: itself, or in every lane.
template <typename T>
HWY_INLINE constexpr T splat(double value) {
  if constexpr (kIsScalar<T>) {
    return value;
  } else {
    return hn::Set(hn::DFromV<T>(), value);
  }
}

template <typename T>
HWY_INLINE constexpr T add(T a, T b) {
  if constexpr (kIsScalar<T>) {
    return a + b;
  } else {
    return hn::Add(a, b);
  }
}

template <typename T>
HWY_INLINE constexpr T sub(T a, T b) {
  if constexpr (kIsScalar<T>) {
    return a - b;
  } else {
    return hn::Sub(a, b);
  }
}

template <typename T>
HWY_INLINE constexpr T mul(T a, T b) {
  if constexpr (kIsScalar<T>) {
    return a * b;
  } else {
    return hn::Mul(a, b);
  }
}

template <typename T>
HWY_INLINE constexpr T div(T a, T b) {
  if constexpr (kIsScalar<T>) {
    return a / b;
  } else {
    return hn::Div(a, b);
  }
}

template <typename T>
HWY_INLINE constexpr T neg(T a) {
  if constexpr (kIsScalar<T>) {
    return -a;
  } else {
    return hn::Neg(a);
  }
}

/// The absolute value: `a` with its sign bit cleared.
template <typename T>
HWY_INLINE constexpr T magnitude(T a) {
  if constexpr (kIsScalar<T>) {
    static_assert(std::is_same_v<T, double>);
    return std::bit_cast<double>(std::bit_cast<uint64_t>(a) & ~(uint64_t{1} << 63));
  } else {
    return hn::Abs(a);
  }
}

/// The hardware's square root, which is correctly rounded.
template <typename T>
HWY_INLINE T hardwareSqrt(T a) {
  if constexpr (kIsScalar<T>) {
    return std::sqrt(a);
  } else {
    return hn::Sqrt(a);
  }
}

template <typename T>
HWY_INLINE constexpr auto less(T a, T b) {
  if constexpr (kIsScalar<T>) {
    return a < b;
  } else {
    return hn::Lt(a, b);
  }
}

template <typename T>
HWY_INLINE constexpr auto lessOrEqual(T a, T b) {
  if constexpr (kIsScalar<T>) {
    return a <= b;
  } else {
    return hn::Le(a, b);
  }
}

template <typename T>
HWY_INLINE constexpr auto equal(T a, T b) {
  if constexpr (kIsScalar<T>) {
    return a == b;
  } else {
    return hn::Eq(a, b);
  }
}

/// Both conditions, of one form.
template <typename Condition>
HWY_INLINE constexpr Condition both(Condition a, Condition b) {
  if constexpr (std::is_same_v<Condition, bool>) {
    return a && b;
  } else {
    return hn::And(a, b);
  }
}

/// `yes` where `condition` holds, else `no`. Both are worked out beforehand.
template <typename Condition, typename T>
HWY_INLINE constexpr T select(Condition condition, T yes, T no) {
  if constexpr (kIsScalar<T>) {
    return condition ? yes : no;
  } else {
    return hn::IfThenElse(condition, yes, no);
  }
}

/// std::max(a, b): `b` where a < b, else `a`, which keeps a NaN in `a`.
template <typename T>
HWY_INLINE constexpr T maxOf(T a, T b) {
  return select(less(a, b), b, a);
}

/// std::clamp(value, low, high), whose comparisons keep a NaN.
template <typename T>
HWY_INLINE constexpr T clamped(T value, T low, T high) {
  return select(less(value, low), low, select(less(high, value), high, value));
}

}  // namespace nadrel::either
