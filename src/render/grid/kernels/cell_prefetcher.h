#pragma once

#include <algorithm>
#include <cstddef>

#include "render/grid/kernels/block_sampler.h"
#include "render/grid/kernels/cell_images.h"

namespace nadrel::cell {

/// A cell takes a line or two from each of many rows, which no hardware prefetcher follows; a 4K frame would wait for
/// memory most of the time. So each row pair asks for the lines that it will need in the next cell, to the right.
template <Layout kLayout>
class CellPrefetcher {
 public:
  /// `row` is typical of the cell.
  CellPrefetcher(const CellImages<kLayout>& images, const RowPair& row) {
    const Position span = row.step * row.width();
    const ptrdiff_t sourceColumns = pixelOf(span.x);
    const ptrdiff_t toFarEdge = sourceColumns + kLineBytes - 1 + kWindowColumns;
    // A span a little over a whole number of lines seldom reaches one more.
    bytes_ = std::max<ptrdiff_t>(row.width(), sourceColumns - kLineBytes / 8);
    dstAhead_ = row.width() + kLineBytes - 1;
    lumaAhead_ = pixelOf(span.y) * images.src.luma.pitch() + toFarEdge;
    if constexpr (hasChroma(kLayout))
      chromaAhead_ = pairOf(span.y) * images.src.chroma[0].pitch() + (toFarEdge >> kChromaShift);
  }

  [[gnu::always_inline]] void prefetch(const CellImages<kLayout>& images, const RowPair& row) const {
    const auto& [src, dst] = images;
    ptrdiff_t offset = 0;
    do {
      const uint8_t* luma = src.luma.address(pixelOf(row.start.x), pixelOf(row.start.y)) + (lumaAhead_ + offset);
      for (int line = 0; line < 3; ++line) __builtin_prefetch(luma + line * src.luma.pitch());
      for (int line = 0; line < 2; ++line) {
        __builtin_prefetch(dst.luma.address(row.begin, row.y + line) + (dstAhead_ + offset), kForWriting);
      }
      for (int plane = 0; plane < kChromaPlanes; ++plane) {
        const uint8_t* from = src.chroma[plane].address(pairOf(row.start.x), pairOf(row.start.y));
        const uint8_t* to = dst.chroma[plane].address(row.begin >> 1, row.y >> 1);
        __builtin_prefetch(from + (chromaAhead_ + (offset >> kChromaShift)));
        __builtin_prefetch(to + ((dstAhead_ + offset) >> kChromaShift), kForWriting);
      }
      offset += kLineBytes;
    } while (offset < bytes_);
  }

 private:
  static constexpr int kLineBytes = 64;
  static constexpr int kForWriting = 1;
  static constexpr int kChromaPlanes = kLayout == Layout::Planar420 ? 2 : kLayout == Layout::Semiplanar420 ? 1 : 0;
  static constexpr int kChromaShift = kLayout == Layout::Planar420 ? 1 : 0;

  ptrdiff_t bytes_ = 0;  ///< Of a luma row.
  ptrdiff_t dstAhead_ = 0;
  ptrdiff_t lumaAhead_ = 0;
  ptrdiff_t chromaAhead_ = 0;
};

}  // namespace nadrel::cell
