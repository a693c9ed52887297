// The RGB formats that keep a pixel in the bit fields of one word.
#pragma once

#include <cstdint>

#include "image/convert/kernels/samples.h"

namespace nadrel {

template <typename Value>
struct Rgb {
  Value red;
  Value green;
  Value blue;

  friend constexpr Rgb operator+(const Rgb& a, const Rgb& b) {
    return {a.red + b.red, a.green + b.green, a.blue + b.blue};
  }
};

/// Keeps the top 5, 6 and 5 bits.
constexpr uint16_t packRgb565(Rgb<uint8_t> colour) {
  return (colour.red & 0xF8) << 8 | (colour.green & 0xFC) << 3 | colour.blue >> 3;
}

/// The low bits stay zero, so white comes back as (248, 252, 248).
constexpr Rgb<uint8_t> unpackRgb565(uint16_t word) {
  return {static_cast<uint8_t>(word >> 8 & 0xF8), static_cast<uint8_t>(word >> 3 & 0xFC),
          static_cast<uint8_t>(word << 3)};
}

/// Keeps the low 10 bits of each channel.
constexpr uint32_t packRgb10(Rgb<int32_t> colour) {
  const auto field = [](int32_t value) { return static_cast<uint32_t>(value & kMax10Bit); };
  return field(colour.red) << 22 | field(colour.green) << 12 | field(colour.blue) << 2;
}

constexpr Rgb<int32_t> unpackRgb10(uint32_t word) {
  const auto field = [word](int shift) { return static_cast<int32_t>(word >> shift & kMax10Bit); };
  return {field(22), field(12), field(2)};
}

}  // namespace nadrel
