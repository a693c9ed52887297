// A separable filter as two passes along rows. Each writes its rows as columns, so the second pass filters the image's
// columns from contiguous memory and restores the orientation.
//
// A row filter is a small copyable object with
//   using Input, Output;            the sample types
//   static constexpr int kChannels;
//   void operator()(Output* out, const Input* row, int32_t width, Band columns);
// Each row gets a copy of its own, which is called for consecutive runs of at most kSegmentWidth columns from the left.
#pragma once

#include <array>

#include "imageproc/plane_walk.h"
#include "imageproc/transpose.h"
#include "runtime/heap/heap_array.h"

namespace nadrel {

inline constexpr int32_t kSegmentWidth = 128;

/// What a tile may take of the stack.
inline constexpr size_t kTileBytes = 2048;

/// Filters at most kTransposeSquare rows through a tile on the stack, so that the output gets runs of pixels and not
/// one cache line per pixel. Wide pixels take runs narrower than kSegmentWidth, which leaves the results as they are.
template <typename Filter, typename Pixel>
void filterIntoColumns(const Filter& filter, PlaneView<Pixel> output, PlaneView<const typename Filter::Input> input) {
  constexpr auto kRunWidth =
      static_cast<int32_t>(std::min<size_t>(kSegmentWidth, kTileBytes / (kTransposeSquare * sizeof(Pixel))));
  std::array<Filter, kTransposeSquare> rowFilters;
  rowFilters.fill(filter);
  typename Filter::Output tile[kTransposeSquare][kRunWidth * Filter::kChannels];

  for (int32_t left = 0; left < input.width(); left += kRunWidth) {
    const int32_t width = std::min(kRunWidth, input.width() - left);
    for (int32_t y = 0; y < input.height(); ++y)
      rowFilters[y](tile[y], input.row(y), input.width(), {left, left + width});
    transpose<sizeof(Pixel)>(output.window(0, left, input.height(), width),
                             {reinterpret_cast<const Pixel*>(tile), sizeof tile[0], width, input.height()});
  }
}

template <typename Filter>
NAD_NODISCARD nad_Result runTransposingPass(nad_Pel* pool, const Filter& filter, const nad_Image& output,
                                            const nad_Image& input) {
  const PlaneView<RawPixel<sizeof(typename Filter::Output) * Filter::kChannels>> columns(output);
  const PlaneView<const typename Filter::Input> rows(input);
  return forEachBand(pool, input.height, nad_Pel_getNumberOfWorkers(pool), [&](Band band, int32_t) {
    for (int32_t top = band.begin; top < band.end; top += kTransposeSquare) {
      const int32_t count = std::min(kTransposeSquare, band.end - top);
      filterIntoColumns(filter, columns.window(top, 0, count, input.width), rows.window(0, top, input.width, count));
    }
  });
}

/// Filters a plane with `across` and then with `down`, through a whole plane of `across`'s output from the heap. The
/// destination may be the source.
template <typename Across, typename Down>
NAD_NODISCARD nad_Result filterSeparably(const nad_ImageProc2& proc, const PlanePair& planes, const Across& across,
                                         const Down& down) {
  using Between = typename Across::Output;
  static_assert(std::is_same_v<Between, typename Down::Input> && Across::kChannels == Down::kChannels);
  const nad_Image& source = planes.source;
  const int64_t columnLength = int64_t{source.height} * Across::kChannels;
  const HeapArray<Between> columns(proc.heap, columnLength * source.width);
  if (!columns) return NADREL_ERROR_MALLOC;

  const nad_Image transposed = wrapPlane(columns.data(), source.height, source.width,
                                         static_cast<int32_t>(columnLength * sizeof(Between)), kFormatNone);
  NAD_TRY(runTransposingPass(proc.pel, across, transposed, source));
  return runTransposingPass(proc.pel, down, planes.destination, transposed);
}

}  // namespace nadrel
