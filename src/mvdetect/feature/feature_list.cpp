/*
 * Keeps feature points in a list of fixed capacity and finds them in an image of corner responses.
 * A cell of the image yields at most one point, its strongest corner, through findCellPeak.
 * nad_FeatPntList_addFeatPnt appends that point while there is room, whereas offerCellPeak lets it
 * displace the weakest once the list is full. Stripping ranks the points by strength and cuts the
 * list, and dividing replaces a point by those of its cell's quarters. Calls that add a point
 * return the new count on success.
 */
#include "mvdetect/feature/feature_list.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "image/descriptor/plane_view.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/fixed_point.h"
#include "runtime/math/integer_math.h"

namespace nadrel {
namespace {

// Also fixes the number of ranks, 256, that nad_FeatPntList_strip counts by.
constexpr int32_t kMaxStrength = 255;
/// The least strength that passes the threshold.
constexpr int32_t kThresholdStrength = 6;

// Column and row count response entries, not pixels; findCellPeak multiplies them by the step.
struct Peak {
  int32_t column = 0;
  int32_t row = 0;
  int32_t response = 0;
};

/// The greatest of `entries`; among equals, the last in row order. Entries below 0 count as 0, which the
/// caller takes for no peak. Each entry is a key of its response and its place in row order, so that the greatest
/// key, found without a branch, is the peak.
Peak peakOf(const PlaneView<const int32_t>& responses, const nad_Rect& entries) {
  // The response fills the upper half and the place the lower, so places decide only between equal
  // responses: of two 7s at places 3 and 5, the one at 5 wins. A negative response makes a
  // negative key, which loses to the starting key of 0.
  const auto keyOf = [](int32_t response, uint32_t place) { return int64_t{response} << 32 | place; };
  int64_t greatest = keyOf(0, 0);
  uint32_t place = 0;
  for (int32_t row = entries.top; row < entries.bottom; ++row) {
    const int32_t* values = responses.row(row);
    for (int32_t column = entries.left; column < entries.right; ++column) {
      greatest = std::max(greatest, keyOf(values[column], place++));
    }
  }
  const auto greatestPlace = static_cast<int32_t>(greatest & UINT32_MAX);
  // Turns the place back into a position: at width 10, place 23 is column 3 of row 2 within the
  // entries. The width must not be 0, which the caller ensures by refusing empty entries.
  const int32_t width = entries.width();
  return {entries.left + greatestPlace % width, entries.top + greatestPlace / width,
          static_cast<int32_t>(greatest >> 32)};
}

/// 0 for the strongest points.
int32_t rankOf(const FeaturePoint& point) { return kMaxStrength - std::clamp(point.strength, 0, kMaxStrength); }

/// The strongest corner of `cell`; NADREL_ERROR_STATE for none that counts.
NAD_NODISCARD nad_Result findCellPeak(FeaturePoint& point, const nad_Rect* cell, const nad_Image* responses,
                                      int32_t step, int32_t threshold, int32_t gain) {
  if (!cell || !responses || step < 1 || responses->format != kFormatInt32) return NADREL_ERROR_PARAM;
  // The cell is in pixels and the responses have one entry per step, so the cell is scaled down
  // and then cut to the image.
  const nad_Rect entries = intersectionOf(dividedBy(*cell, step), boundsOf(*responses));
  if (entries.isEmpty()) return NADREL_ERROR_PARAM;

  const Peak peak = peakOf(PlaneView<const int32_t>(*responses), entries);
  // The fourth root brings the response into a small range: 1000000 gives 1000, then 31, and a
  // gain of one half (16384) makes it 15. The product is formed in 64 bits so that it cannot
  // overflow.
  const int64_t strength = (int64_t{nad_isqrt(nad_isqrt(peak.response))} * gain) >> kQ15Shift;
  // `threshold` is only a switch: when nonzero, the strength must reach kThresholdStrength. A
  // response of 0 is refused either way.
  if (peak.response == 0 || (threshold && strength < kThresholdStrength)) return NADREL_ERROR_STATE;

  point = {.cell = *cell,
           .x = peak.column * step,
           .y = peak.row * step,
           .strength = static_cast<int32_t>(std::min<int64_t>(strength, kMaxStrength))};
  return NADREL_OK;
}

}  // namespace

// Overwrites the list without releasing anything, so it must not own records yet. The capacity is
// set after the allocation, and a failed one leaves an empty list of capacity 0.
nad_Result nad_construct_FeatPntList(nad_FeatPntList* list, int32_t capacity, nad_Heap2* heap) {
  if (!list || capacity < 0) return NADREL_ERROR_PARAM;
  *list = {.heap = heap};
  if (capacity > 0) NAD_TRY(reallocateZeroed(heap, list->records, capacity));
  list->capacity = capacity;
  return NADREL_OK;
}

nad_Result nad_destruct_FeatPntList(nad_FeatPntList* list) {
  if (!list) return NADREL_ERROR_PARAM;
  release(list->heap, list->records);
  // With the capacity at 0, a later add is refused instead of writing to released records.
  list->count = list->capacity = 0;
  return NADREL_OK;
}

nad_Result nad_FeatPntList_init(nad_FeatPntList* list) {
  if (!list) return NADREL_ERROR_PARAM;
  // Only the count is reset; the records and the capacity stay for reuse.
  list->count = 0;
  return NADREL_OK;
}

nad_Result nad_FeatPntList_add(nad_FeatPntList* list, const FeaturePoint* point) {
  if (!list || !point) return NADREL_ERROR_PARAM;
  if (list->count >= list->capacity) return NADREL_ERROR_STATE;
  list->records[list->count] = *point;
  // The first point returns 1, so success is a positive count and not NADREL_OK.
  return ++list->count;
}

nad_Result nad_FeatPntList_addFeatPnt(nad_FeatPntList* list, const nad_Rect* cell, const nad_Image* responses,
                                      int32_t step, int32_t threshold, int32_t gain) {
  if (!list) return NADREL_ERROR_PARAM;
  FeaturePoint point;
  NAD_TRY(findCellPeak(point, cell, responses, step, threshold, gain));
  return nad_FeatPntList_add(list, &point);
}

nad_Result offerCellPeak(nad_FeatPntList& list, const nad_Rect& cell, const nad_Image& responses, int32_t step,
                         int32_t threshold, int32_t gain) {
  FeaturePoint point;
  NAD_TRY(findCellPeak(point, &cell, &responses, step, threshold, gain));
  if (list.count < list.capacity) return nad_FeatPntList_add(&list, &point);
  // Reached with no points only when the capacity is 0; there would be no weakest to look up.
  if (list.count == 0) return NADREL_ERROR_STATE;

  // The weakest, the last of equals: the one that a stable ranking of all would leave out first.
  const std::span<FeaturePoint> points = list.points();
  // Searching backwards finds the last of equals first. For strengths 40, 10, 30, 10 it is the
  // fourth; `base()` points one past it, hence the step back.
  const auto weakest = std::max_element(points.rbegin(), points.rend(),
                                        [](const auto& a, const auto& b) { return rankOf(a) < rankOf(b); })
                           .base() -
                       1;
  // A tie keeps the point already listed.
  if (rankOf(point) >= rankOf(*weakest)) return NADREL_ERROR_STATE;
  // Closes the gap instead of overwriting it, so the others keep their order: 40, 10, 30 offered a
  // 20 becomes 40, 30, 20.
  std::shift_left(weakest, points.end(), 1);
  points.back() = point;
  return list.count;
}

nad_Result nad_FeatPntList_strip(nad_FeatPntList* list, int32_t maxCount) {
  if (!list || maxCount < 1) return NADREL_ERROR_PARAM;
  if (list->count == 0) return NADREL_OK;
  // Points are sorted into a copy, so a failed allocation leaves the list as it was.
  HeapArray<FeaturePoint> sorted(list->heap, list->count);
  if (!sorted) return NADREL_ERROR_MALLOC;

  // A counting sort. Ranks 2, 0, 2 give the counts 1, 0, 2, and the scan turns these into the
  // first places 0, 1, 1. Filling in list order then keeps equal points in their order.
  std::array<int32_t, kMaxStrength + 1> nextPlace{};
  for (const FeaturePoint& point : list->points()) ++nextPlace[rankOf(point)];
  std::exclusive_scan(nextPlace.begin(), nextPlace.end(), nextPlace.begin(), 0);
  for (const FeaturePoint& point : list->points()) sorted[nextPlace[rankOf(point)]++] = point;

  list->count = std::min(list->count, maxCount);
  std::copy_n(sorted.begin(), list->count, list->records);
  return NADREL_OK;
}

nad_Result nad_FeatPntList_div(nad_FeatPntList* list, int32_t index, const nad_Image* responses, int32_t step,
                               int32_t gain) {
  if (!list || !responses || responses->format != kFormatInt32) return NADREL_ERROR_PARAM;
  if (step < 1 || index < 0 || index >= list->count) return NADREL_ERROR_PARAM;
  // The cell is copied out, as the record itself is overwritten at the end.
  const auto [left, top, right, bottom] = list->records[index].cell;
  // Each quarter must span at least one step both ways; otherwise the point stays undivided.
  if ((right - left) / 2 < step || (bottom - top) / 2 < step) return NADREL_ERROR_STATE;

  // An odd side leaves the extra pixel to the right or lower quarter: 0 to 5 splits at 2.
  const int32_t middleX = (left + right) >> 1;
  const int32_t middleY = (top + bottom) >> 1;
  const nad_Rect quadrants[] = {{left, top, middleX, middleY},
                                {middleX, top, right, middleY},
                                {left, middleY, middleX, bottom},
                                {middleX, middleY, right, bottom}};
  // A quarter without a strong corner, or one beyond the list's capacity, adds nothing.
  for (const nad_Rect& quadrant : quadrants)
    (void)nad_FeatPntList_addFeatPnt(list, &quadrant, responses, step, 1, gain);
  // The last record takes the divided point's place, so the order changes. Five points with four
  // new ones grow to nine and end at eight; with no new ones the list shrinks by one.
  list->records[index] = list->records[--list->count];
  return NADREL_OK;
}

// Copies the records but not the capacity, which needs only to hold the source's count.
nad_Result nad_MvecDetectMulti2_FeatPntList_copy(nad_FeatPntList* destination, const nad_FeatPntList* source) {
  if (!destination || !source || destination->capacity < source->count) return NADREL_ERROR_PARAM;
  std::ranges::copy(source->points(), destination->records);
  destination->count = source->count;
  return NADREL_OK;
}

}  // namespace nadrel
