#include "imageproc/transpose.h"

#include <hwy/highway.h>

#include <bit>

#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

/// Transposes a square of as many rows as a 128-bit vector holds pixels. Each round interleaves the upper half of the
/// rows with the lower half, which moves one bit of a pixel's row number into its column number, and one back.
template <size_t kBytes>
void transposeSquare(PlaneView<RawPixel<kBytes>> destination, PlaneView<const RawPixel<kBytes>> source) {
  constexpr size_t kSide = kTransposeSquare / kBytes;
  const hn::Full128<uint8_t> bytes;
  const hn::Full128<hwy::UnsignedFromSize<kBytes>> pixels;
  using Rows = std::array<hn::Vec<decltype(pixels)>, kSide>;

  Rows rows;
  for (size_t y = 0; y < kSide; ++y) rows[y] = hn::BitCast(pixels, hn::LoadU(bytes, source.row(y)->data()));
  for (int round = 0; round < std::countr_zero(kSide); ++round) {
    Rows mixed;
    for (size_t y = 0; y < kSide / 2; ++y) {
      mixed[2 * y] = hn::InterleaveLower(pixels, rows[y], rows[y + kSide / 2]);
      mixed[2 * y + 1] = hn::InterleaveUpper(pixels, rows[y], rows[y + kSide / 2]);
    }
    for (size_t y = 0; y < kSide; ++y) rows[y] = mixed[y];
  }
  for (size_t y = 0; y < kSide; ++y) hn::StoreU(hn::BitCast(bytes, rows[y]), bytes, destination.row(y)->data());
}

}  // namespace

template <size_t kBytes>
void transpose(PlaneView<RawPixel<kBytes>> destination, PlaneView<const RawPixel<kBytes>> source) {
  int32_t squaresWidth = 0;
  int32_t squaresHeight = 0;
  if constexpr (std::has_single_bit(kBytes)) {
    constexpr int32_t kSide = kTransposeSquare / kBytes;
    squaresWidth = roundDown(source.width(), kSide);
    squaresHeight = roundDown(source.height(), kSide);
    for (int32_t x = 0; x < squaresWidth; x += kSide) {
      for (int32_t y = 0; y < squaresHeight; y += kSide) {
        transposeSquare<kBytes>(destination.window(y, x, kSide, kSide), source.window(x, y, kSide, kSide));
      }
    }
  }
  for (int32_t x = 0; x < source.width(); ++x) {
    for (int32_t y = x < squaresWidth ? squaresHeight : 0; y < source.height(); ++y)
      destination.at(y, x) = source.at(x, y);
  }
}

template void transpose<1>(PlaneView<RawPixel<1>>, PlaneView<const RawPixel<1>>);
template void transpose<2>(PlaneView<RawPixel<2>>, PlaneView<const RawPixel<2>>);
template void transpose<3>(PlaneView<RawPixel<3>>, PlaneView<const RawPixel<3>>);
template void transpose<4>(PlaneView<RawPixel<4>>, PlaneView<const RawPixel<4>>);
template void transpose<8>(PlaneView<RawPixel<8>>, PlaneView<const RawPixel<8>>);

}  // namespace nadrel
