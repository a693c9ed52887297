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
    const ptrdiff_t sourceBytes = pixelOf(span.x) * kLumaBytes;
    const ptrdiff_t toFarEdge = sourceBytes + kLineBytes - 1 + kWindowColumns;
    // A span a little over a whole number of lines seldom reaches one more.
    bytes_ = std::max<ptrdiff_t>(row.width() * kLumaBytes, sourceBytes - kLineBytes / 8);
    dstAhead_ = row.width() * kLumaBytes + kLineBytes - 1;
    lumaAhead_ = pixelOf(span.y) * images.src.luma.pitch() + toFarEdge;
    if constexpr (kChromaPlanes > 0)
      chromaAhead_ = chromaRowOf(span.y) * images.src.chroma[0].pitch() + (toFarEdge >> kChromaShift);
  }

  [[gnu::always_inline]] void prefetch(const CellImages<kLayout>& images, const RowPair& row) const {
    const auto& [src, dst] = images;
    const ptrdiff_t lumaPitch = src.luma.pitch();
    const auto* luma = bytesOf(src.luma.address(pixelOf(row.start.x), pixelOf(row.start.y))) + lumaAhead_;
    const auto* lumaTo = bytesOf(dst.luma.address(row.begin, row.y)) + dstAhead_;
    ptrdiff_t offset = 0;
    do {
      for (int line = 0; line < 3; ++line) __builtin_prefetch(luma + (offset + line * lumaPitch));
      for (int line = 0; line < 2; ++line) {
        __builtin_prefetch(lumaTo + (offset + line * dst.luma.pitch()), kForWriting);
      }
      for (int plane = 0; plane < kChromaPlanes; ++plane) {
        const auto* from = bytesOf(src.chroma[plane].address(pairOf(row.start.x), chromaRowOf(row.start.y)));
        const auto* to = bytesOf(dst.chroma[plane].address(row.begin >> 1, is420(kLayout) ? row.y >> 1 : row.y));
        const ptrdiff_t chromaOffset = offset >> kChromaShift;
        for (int line = 0; line < kChromaRowsPerPair; ++line) {
          __builtin_prefetch(from + (chromaAhead_ + chromaOffset + line * src.chroma[plane].pitch()));
          __builtin_prefetch(to + (((dstAhead_ + offset) >> kChromaShift) + line * dst.chroma[plane].pitch()),
                             kForWriting);
        }
      }
      offset += kLineBytes;
    } while (offset < bytes_);
  }

 private:
  using SourceChannels = decltype(CellImages<kLayout>::src);

  static constexpr int kLineBytes = 64;
  static constexpr int kForWriting = 1;
  static constexpr ptrdiff_t kSampleBytes = sizeof(SampleOf<kLayout>);
  static constexpr ptrdiff_t kLumaBytes = SourceChannels::kLumaStride * kSampleBytes;
  /// Interleaved chroma lies in the luma rows.
  static constexpr int kChromaPlanes = !hasChroma(kLayout) || isInterleaved(kLayout) ? 0
                                       : kLayout == Layout::Semiplanar420            ? 1
                                                                                     : 2;
  /// A pixel pair's chroma takes as many bytes of a plane as its luma (0), or half as many (1).
  static constexpr int kChromaShift = SourceChannels::kChromaStride * kSampleBytes == 2 * kLumaBytes ? 0 : 1;
  static constexpr int kChromaRowsPerPair = is420(kLayout) ? 1 : 2;

  static const char* bytesOf(const void* sample) { return static_cast<const char*>(sample); }

  static constexpr int64_t chromaRowOf(int64_t y) { return is420(kLayout) ? pairOf(y) : pixelOf(y); }

  ptrdiff_t bytes_ = 0;  ///< Of a luma row.
  ptrdiff_t dstAhead_ = 0;
  ptrdiff_t lumaAhead_ = 0;
  ptrdiff_t chromaAhead_ = 0;
};

}  // namespace nadrel::cell
