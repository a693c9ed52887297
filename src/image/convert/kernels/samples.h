// Single samples: how they are loaded and stored, and how they change their depth.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/descriptor/image.h"
#include "runtime/math/rounding.h"

namespace nadrel {

static_assert(std::endian::native == std::endian::little, "the pixel formats store their words low byte first");

inline uint8_t* rowOf(const nad_Image& image, int plane, ptrdiff_t y) {
  return image.planes[plane] + y * image.pitches[plane];
}

/// Sample `index` of a row. A caller's pitch may be odd, so no row is assumed to be aligned.
template <typename Sample>
Sample loadSample(const uint8_t* row, ptrdiff_t index) {
  Sample sample;
  std::memcpy(&sample, row + index * ptrdiff_t{sizeof sample}, sizeof sample);
  return sample;
}

template <typename Sample>
void storeSample(uint8_t* row, ptrdiff_t index, Sample sample) {
  std::memcpy(row + index * ptrdiff_t{sizeof sample}, &sample, sizeof sample);
}

inline constexpr int32_t kChromaOffset8 = 128;
inline constexpr int32_t kChromaOffset16 = 32768;
inline constexpr int32_t kMax8Bit = 255;
inline constexpr int32_t kMax10Bit = 1023;

template <typename Integer>
constexpr uint8_t clampToByte(Integer value) {
  return static_cast<uint8_t>(std::clamp<Integer>(value, 0, kMax8Bit));
}

/// Rounds halves up and saturates.
///@{
constexpr uint8_t round10To8(uint16_t sample) { return clampToByte(shiftRounded<2, int32_t>(sample)); }
constexpr uint8_t round16To8(uint16_t sample) { return clampToByte(shiftRounded<8, int32_t>(sample)); }
constexpr uint16_t round16To10(uint16_t sample) { return std::min(shiftRounded<6, int32_t>(sample), +kMax10Bit); }
///@}

constexpr uint8_t truncate10To8(uint16_t sample) { return static_cast<uint8_t>(sample >> 2); }
constexpr uint8_t truncate16To8(uint16_t sample) { return sample >> 8; }

constexpr uint16_t widen8To10(uint8_t sample) { return sample << 2; }
constexpr uint16_t widen8To16(uint8_t sample) { return sample << 8; }
constexpr uint16_t widen10To16(uint16_t sample) { return static_cast<uint16_t>(sample << 6); }
constexpr uint16_t keep10Bits(uint16_t sample) { return sample & kMax10Bit; }

/// The nearest integer from 0 to `limit`, halves to even; 0 for NaN.
inline int32_t roundWithin(float value, float limit) {
  return static_cast<int32_t>(std::rint(std::min(std::max(0.0f, value), limit)));
}

inline uint8_t roundToByte(float value) { return static_cast<uint8_t>(roundWithin(value, kMax8Bit)); }

/// Maps 0.0 to 0 and 1.0 to the largest code.
///@{
inline uint8_t unitTo8Bits(float value) { return roundToByte(value * kMax8Bit); }
inline uint16_t unitTo10Bits(float value) { return static_cast<uint16_t>(roundWithin(value * kMax10Bit, kMax10Bit)); }
///@}

/// A function as a type, so that a kernel template which is handed it inlines the call.
template <auto kFunction>
inline constexpr auto inlined = [](auto... arguments) { return kFunction(arguments...); };

}  // namespace nadrel
