// The shapes that converters come in. Each is named for its source and its destination, keeps no state and runs on the
// caller's thread. Unless its declaration says otherwise, it trusts its arguments: both images have their planes and
// the same size and are laid out as the name says whatever their format fields hold. Planes and pitches need no
// alignment. Colours are full-range BT.601.
#pragma once

#include "image/descriptor/image.h"
#include "runtime/base.h"

namespace nadrel {

using Converter = nad_Result(nad_Image* destination, const nad_Image* source);

/// Converts only `rect` of the source. NADREL_ERROR_PARAM, with nothing written, for a rectangle that is inverted or
/// would leave either image.
using RectConverter = nad_Result(nad_Image* destination, const nad_Image* source, const nad_Rect* rect);

/// Converts only `rect`, to the same place in the destination. Each edge that would split a chroma sample is first
/// moved left or up, unless it is the destination's own edge, and the result is written back. NADREL_ERROR_PARAM, with
/// nothing written, if the aligned rectangle is inverted or leaves either image.
using AligningConverter = nad_Result(nad_Image* destination, const nad_Image* source, nad_Rect* rect);

/// Makes `destination` an owned UINT8 image with one pixel for each whole block of `factor` x `factor` in `rect`.
/// NADREL_ERROR_PARAM for a factor below 1, a rectangle that is inverted or leaves the source, or a destination that is
/// the source; NADREL_ERROR_MALLOC when the heap is full or not one block fits.
using LumaReducer = nad_Result(nad_Image* destination, const nad_Image* source, const nad_Rect* rect, int32_t factor);

/// Runs a converter of rectangles over the whole source.
template <typename Rect>
NAD_NODISCARD nad_Result convertWhole(nad_Result (*converter)(nad_Image*, const nad_Image*, Rect*),
                                      nad_Image* destination, const nad_Image* source) {
  nad_Rect bounds = boundsOf(*source);
  return converter(destination, source, &bounds);
}

/// The area of the converters that take their columns from one image and their rows from the other.
inline nad_Rect areaOf(const nad_Image& columns, const nad_Image& rows) { return {0, 0, columns.width, rows.height}; }

/// Whether `rect` is the right way round and within the image's size. It may be empty.
inline bool isWithin(const nad_Rect& rect, const nad_Image& image) {
  return rect.left <= rect.right && rect.top <= rect.bottom && intersectionOf(rect, boundsOf(image)) == rect;
}

/// NADREL_ERROR_PARAM unless `rect` lies within both images, for a converter that takes it to the same place.
NAD_NODISCARD inline nad_Result checkSamePlace(const nad_Rect& rect, const nad_Image& destination,
                                               const nad_Image& source) {
  return isWithin(rect, source) && isWithin(rect, destination) ? NADREL_OK : NADREL_ERROR_PARAM;
}

/// NADREL_ERROR_PARAM unless `rect` lies within the source and its size within the destination, for a converter that
/// takes it to the destination's origin.
NAD_NODISCARD inline nad_Result checkAtOrigin(const nad_Rect& rect, const nad_Image& destination,
                                              const nad_Image& source) {
  if (!isWithin(rect, source)) return NADREL_ERROR_PARAM;
  return isWithin({0, 0, rect.width(), rect.height()}, destination) ? NADREL_OK : NADREL_ERROR_PARAM;
}

/// Aligns `rect` as an AligningConverter does, and returns it.
inline const nad_Rect& alignToChroma(nad_Rect& rect, const nad_Image& destination, Subsampling subsampling) {
  const auto align = [](int32_t& begin, int32_t& end, int32_t edge) {
    begin &= ~1;
    if (end != edge) end &= ~1;
  };
  if (subsampling != Subsampling::k444) align(rect.left, rect.right, destination.width);
  if (subsampling == Subsampling::k420) align(rect.top, rect.bottom, destination.height);
  return rect;
}

/// Aligns `rect` as an AligningConverter does and checks the result as checkSamePlace does. `rect` is changed only if
/// the result passes.
NAD_NODISCARD inline nad_Result alignWithin(nad_Rect& rect, const nad_Image& destination, const nad_Image& source,
                                            Subsampling subsampling) {
  nad_Rect aligned = rect;
  NAD_TRY(checkSamePlace(alignToChroma(aligned, destination, subsampling), destination, source));
  rect = aligned;
  return NADREL_OK;
}

}  // namespace nadrel
