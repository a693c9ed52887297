#pragma once

#include <cstdint>
#include <type_traits>

namespace nadrel {

/// Holds a sum of samples whose weights add up to at most 256: twice the sample's width, so that vector code gets as
/// many lanes as possible.
template <typename Sample>
using SampleSum =
    std::conditional_t<sizeof(Sample) == 1, uint16_t, std::conditional_t<sizeof(Sample) == 2, uint32_t, int64_t>>;

/// The upper half of a 16-bit product, in the form that compilers turn into one vector instruction.
constexpr uint16_t multiplyHigh(uint16_t a, uint16_t b) { return static_cast<uint16_t>(uint32_t{a} * b >> 16); }

}  // namespace nadrel
