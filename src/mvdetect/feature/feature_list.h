#pragma once

#include <cstdint>
#include <span>

#include "image/descriptor/image.h"
#include "image/descriptor/rect.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// Both match coordinates of a point that was not found.
inline constexpr int32_t kNoMatch = static_cast<int32_t>(0xE0000000);

/// The strongest corner of one cell. Positions are whole pixels as selected; the multi-frame detector makes them Q15.
struct FeaturePoint {
  nad_Rect cell;
  int32_t x;
  int32_t y;
  int32_t matchX;  ///< Where the point lies in another image.
  int32_t matchY;
  int32_t strength;  ///< 0 to 255.
  int32_t blockSum;  ///< Of the luma around the point; the single-pair detector keeps the mean instead.
  int32_t weight;
};

/// Feature points in storage of a fixed capacity. Serves one thread at a time.
struct nad_FeatPntList {
  FeaturePoint* records;
  int32_t count;
  int32_t capacity;
  nad_Heap2* heap;

  std::span<FeaturePoint> points() { return {records, static_cast<size_t>(count)}; }
  std::span<const FeaturePoint> points() const { return {records, static_cast<size_t>(count)}; }
};

/// Makes an empty list. NADREL_ERROR_PARAM for a negative capacity.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_FeatPntList(nad_FeatPntList* list, int32_t capacity, nad_Heap2* heap);

/// Frees the records.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_FeatPntList(nad_FeatPntList* list);

/// Empties the list.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FeatPntList_init(nad_FeatPntList* list);

/// Appends a copy and returns the new count; NADREL_ERROR_STATE when the list is full.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FeatPntList_add(nad_FeatPntList* list, const FeaturePoint* point);

/// Appends the strongest corner of `cell` (pixels) and returns the new count. `responses` was sampled every `step`
/// pixels; the strength is the fourth root of the response times the Q15 `gain`. NADREL_ERROR_STATE when the cell has
/// no corner, when `threshold` is set and the strength is below 6, or when the list is full.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FeatPntList_addFeatPnt(nad_FeatPntList* list, const nad_Rect* cell,
                                                               const nad_Image* responses, int32_t step,
                                                               int32_t threshold, int32_t gain);

/// As nad_FeatPntList_addFeatPnt, but a full list gives up its weakest point, the last of equals, for a stronger one,
/// and keeps the others in their order. Offering every cell thus leaves the points that ranking them all would keep.
/// Returns the count; NADREL_ERROR_STATE when the corner is too weak to be kept.
NAD_NODISCARD nad_Result offerCellPeak(nad_FeatPntList& list, const nad_Rect& cell, const nad_Image& responses,
                                       int32_t step, int32_t threshold, int32_t gain);

/// Sorts by falling strength, equals staying in order, and keeps at most `maxCount` points. Borrows from the heap.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FeatPntList_strip(nad_FeatPntList* list, int32_t maxCount);

/// Replaces point `index` by the strong corners of its cell's four quadrants; the list's last point takes its place.
/// NADREL_ERROR_STATE, and no change, when the cell is smaller than two steps.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FeatPntList_div(nad_FeatPntList* list, int32_t index,
                                                        const nad_Image* responses, int32_t step, int32_t gain);

/// Copies the points. NADREL_ERROR_PARAM when `destination` has no room for them.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_FeatPntList_copy(nad_FeatPntList* destination,
                                                                          const nad_FeatPntList* source);

}  // namespace nadrel
