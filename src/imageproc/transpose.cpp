#include "imageproc/transpose.h"

#include <hwy/highway.h>

#include <bit>
#include <utility>

#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

/// Row `kIndex` of `rows`.
template <size_t kIndex, typename Row, typename... Rows>
HWY_INLINE Row rowAt(Row first, Rows... others) {
  if constexpr (kIndex == 0) {
    return first;
  } else {
    return rowAt<kIndex - 1>(others...);
  }
}

/// Row `kRow` after one round, which interleaves the upper half of the rows with the lower half: that moves one bit of
/// a pixel's row number into its column number, and one back.
template <size_t kRow, typename Pixels, typename... Rows>
HWY_INLINE hn::Vec<Pixels> interleavedRow(Pixels pixels, Rows... rows) {
  constexpr size_t kHalf = sizeof...(Rows) / 2;
  const hn::Vec<Pixels> upper = rowAt<kRow / 2>(rows...);
  const hn::Vec<Pixels> lower = rowAt<kRow / 2 + kHalf>(rows...);
  if constexpr (kRow % 2 == 0) {
    return hn::InterleaveLower(pixels, upper, lower);
  } else {
    return hn::InterleaveUpper(pixels, upper, lower);
  }
}

/// Runs `kRounds` more rounds on the rows, which are passed one by one since vectors of every size can be arguments,
/// and stores them.
template <int kRounds, size_t kBytes, size_t... kRow, typename Pixels, typename... Rows>
HWY_INLINE void finishTranspose(PlaneView<RawPixel<kBytes>> destination, std::index_sequence<kRow...> order,
                                Pixels pixels, Rows... rows) {
  if constexpr (kRounds == 0) {
    const hn::Full128<uint8_t> bytes;
    (hn::StoreU(hn::BitCast(bytes, rows), bytes, destination.row(kRow)->data()), ...);
  } else {
    finishTranspose<kRounds - 1>(destination, order, pixels, interleavedRow<kRow>(pixels, rows...)...);
  }
}

/// Transposes a square of as many rows as a 128-bit vector holds pixels, in one round for each bit of a row number.
template <size_t kBytes>
void transposeSquare(PlaneView<RawPixel<kBytes>> destination, PlaneView<const RawPixel<kBytes>> source) {
  constexpr size_t kSide = kTransposeSquare / kBytes;
  const hn::Full128<uint8_t> bytes;
  const hn::Full128<hwy::UnsignedFromSize<kBytes>> pixels;
  const auto load = [&](size_t y) { return hn::BitCast(pixels, hn::LoadU(bytes, source.row(y)->data())); };
  [&]<size_t... kRow>(std::index_sequence<kRow...> order) {
    finishTranspose<std::countr_zero(kSide)>(destination, order, pixels, load(kRow)...);
  }
  (std::make_index_sequence<kSide>());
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
