/*
 * Builds one layer of an image pyramid, about half as wide and high as the layer below, with
 * either of two small filters. The entry points end in filterLayer, which checks the arguments,
 * picks a byte or word reader for the source and runs filterRect. There whole vectors of a row go
 * through filterPixels and the remaining pixels through filterPixel. Both evaluate the same filter
 * struct through a `tap` callable, so the two paths must agree on which source pixel a tap means.
 */
#include "mvdetect/reduce/pyramid_filter.h"

#include "mvdetect/reduce/luma_reader.h"
#include "runtime/math/vector_loop.h"

namespace nadrel {
namespace {

// A filter is written once over `tap(column, row)`, which yields the luma at that place of the output pixel's 4 x 4
// footprint, either of one pixel or of a vector of them.

int32_t divideByEight(int32_t sum) { return sum >> 3; }
HWY_INLINE LumaVector divideByEight(LumaVector sum) { return hn::ShiftRight<3>(sum); }

// A named function replaces `+` because Highway's vector types lack operators on some targets, and
// sumOf has to serve both int32_t and LumaVector.
int32_t plus(int32_t a, int32_t b) { return a + b; }
HWY_INLINE LumaVector plus(LumaVector a, LumaVector b) { return hn::Add(a, b); }

/// The sum of the taps, added from the left.
template <typename Luma, typename... Lumas>
HWY_INLINE Luma sumOf(Luma first, Luma second, Lumas... others) {
  if constexpr (sizeof...(Lumas) == 0) {
    return plus(first, second);
  } else {
    return sumOf(plus(first, second), others...);
  }
}

// The pattern and its mirror image together touch every pixel of the 4 x 4 footprint except the
// four corners.
struct SixTapFilter {
  static constexpr bool kMirrorsOddColumns = true;

  template <typename Tap>
  static HWY_INLINE auto apply(Tap tap) {
    const auto centre = sumOf(tap(1, 1), tap(2, 2));
    // The centre taps count twice, so the weights add up to 8. Centres 100 and 104 with 96, 97, 98
    // and 99 give 408 + 390 = 798, and 798 >> 3 = 99: the fraction is dropped, not rounded.
    return divideByEight(sumOf(centre, centre, tap(2, 0), tap(3, 1), tap(0, 2), tap(1, 3)));
  }
};

struct BoxFilter {
  // Mirroring only swaps columns 1 and 2, which leaves this sum unchanged, so the second
  // evaluation is skipped.
  static constexpr bool kMirrorsOddColumns = false;

  template <typename Tap>
  static HWY_INLINE auto apply(Tap tap) {
    return roundedQuarter(sumOf(tap(1, 1), tap(2, 1), tap(1, 2), tap(2, 2)));
  }
};

template <typename Filter, typename Reader>
HWY_INLINE uint8_t filterPixel(const Reader& source, int32_t x, int32_t y, bool isMirrored) {
  return static_cast<uint8_t>(Filter::apply(
      [&](int column, int row) { return source.at(2 * x + (isMirrored ? 3 - column : column), 2 * y + row); }));
}

/// filterPixel for lumaLanes() pixels from `x` on, of which the first is not mirrored.
template <typename Filter, typename Reader>
HWY_INLINE LumaVector filterPixels(const Reader& source, int32_t x, int32_t y) {
  const auto tap = [&](int column, int row) {
    // Columns 0 and 1 share one load at 2x, columns 2 and 3 one at 2x + 2; the low bit of `column`
    // selects the phase. Lane i of column 3 is thus pixel 2(x + i) + 3.
    const int32_t left = 2 * x + (column & 2);
    return column & 1 ? source.template deinterleave<2, 1>(left, 2 * y + row)
                      : source.template deinterleave<2, 0>(left, 2 * y + row);
  };
  const LumaVector even = Filter::apply(tap);
  if constexpr (!Filter::kMirrorsOddColumns) return even;
  // OddEven takes the odd lanes from the mirrored result and the even ones from `even`.
  return hn::OddEven(Filter::apply([&](int column, int row) { return tap(3 - column, row); }), even);
}

template <typename Filter, typename Reader>
void filterRect(const PlaneView<uint8_t> destination, const Reader source, const nad_Rect rect) {
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    uint8_t* output = destination.row(y);
    int32_t x = rect.left;
    // An even lane count makes every vector start on an unmirrored column. A target with a single
    // lane leaves the whole row to the loop below.
    if constexpr (kMaxLumaLanes % 2 == 0) {
      x = lanes::forEachWholeVector(LumaLanes(), x, rect.right, [&](int32_t first) {
        storeLuma(filterPixels<Filter>(source, first, y), output + first);
      });
    }
    // Mirroring counts from rect.left, not from column 0, so moving the left edge by one pixel
    // flips the pattern.
    for (; x < rect.right; ++x) {
      output[x] = filterPixel<Filter>(source, x, y, Filter::kMirrorsOddColumns && (x - rect.left) % 2 != 0);
    }
  }
}

template <typename Filter>
NAD_NODISCARD nad_Result filterLayer(nad_Image* destination, const nad_Image* source, const nad_Rect* rect) {
  if (!destination || !source || !rect) return NADREL_ERROR_PARAM;
  const std::optional<LumaLayout> layout = lumaLayoutOf(source->format);
  if (!layout || layout == LumaLayout::kBlocks) return NADREL_ERROR_UNSUPPORTED;
  if (rect->isEmpty()) return NADREL_OK;
  // coarserExtent keeps the footprint inside the source: a width of 10 allows 4 columns, the last
  // reading pixels 6 to 9.
  if (!liesInside(*rect, *destination) || !source->planes[0] || rect->right > coarserExtent(source->width) ||
      rect->bottom > coarserExtent(source->height)) {
    return NADREL_ERROR_PARAM;
  }

  const PlaneView<uint8_t> output(*destination);
  if (layout == LumaLayout::kBytes) {
    filterRect<Filter>(output, ByteLumaReader(*source), *rect);
  } else {
    filterRect<Filter>(output, WordLumaReader(*source), *rect);
  }
  return NADREL_OK;
}

}  // namespace

nad_Result nad_MvecDetectMulti2_Shrink_shrink2ForMvecDetect(nad_Image* destination, const nad_Image* source,
                                                            const nad_Rect* rect) {
  return filterLayer<SixTapFilter>(destination, source, rect);
}

nad_Result nad_MvecDetectMulti2_Shrink_shrink2ForMvecDetectSimple(nad_Image* destination, const nad_Image* source,
                                                                  const nad_Rect* rect) {
  return filterLayer<BoxFilter>(destination, source, rect);
}

nad_Result nad_ImageUint8_shrink2ForMvecDetect(nad_Image* destination, const nad_Image* source) {
  // The images must differ, because `destination` is initialised anew before `source` is read.
  if (!destination || !source || destination == source || source->format != kFormatUint8) return NADREL_ERROR_PARAM;
  const nad_Rect layer{0, 0, coarserExtent(source->width), coarserExtent(source->height)};
  NAD_TRY(nad_Image_init(destination, layer.right, layer.bottom, nullptr, kFormatUint8));
  return filterLayer<SixTapFilter>(destination, source, &layer);
}

}  // namespace nadrel
