/*
 * Evens out the histogram of a brightness plane. A sparse sample of the pixels gives a cumulative
 * histogram, which becomes a table from old level to new; pool tasks then put the image through
 * that table in place, one band of rows at a time. The lookup works on whole vectors, with a
 * scalar loop for the rest of a row.
 */
#include "engine/detector/equalization.h"

#include <hwy/highway.h>

#include <algorithm>
#include <numeric>

#include "image/descriptor/plane_view.h"
#include "runtime/math/vector_loop.h"
#include "runtime/thread/parallel.h"

namespace nadrel {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

constexpr uint32_t kLevels = 256;
/// A table of bytes is looked up in runs of this many entries, which one vector instruction indexes.
constexpr int32_t kRunLength = 16;
/// The histogram is taken from about this many columns and rows.
constexpr int32_t kSampledColumns = 80;
constexpr int32_t kSampledRows = 60;
/// More bands than workers, so that a slow core holds nobody up.
constexpr int32_t kBandsPerWorker = 5;

constexpr nad_PelTaskDescriptor kLookUpKernel = {nad_RvMotionDetector_Gyroscope_lutWorker,
                                                 {.indexed = nad_RvMotionDetector_Gyroscope_lutItem},
                                                 NADREL_PEL_TASK_INDEXED};

std::array<uint8_t, kLevels> equalizingTable(PlaneView<const uint8_t> plane) {
  // A 1920 by 1080 plane is sampled at each 24th column and 18th row, 4800 pixels in all. A plane
  // smaller than the sampling grid is read pixel by pixel.
  const int32_t stepX = std::max(plane.width() / kSampledColumns, 1);
  const int32_t stepY = std::max(plane.height() / kSampledRows, 1);
  std::array<uint32_t, kLevels> counts{};
  for (int32_t y = 0; y < plane.height(); y += stepY) {
    for (int32_t x = 0; x < plane.width(); x += stepX) ++counts[plane.at(x, y)];
  }
  std::partial_sum(counts.begin(), counts.end(), counts.begin());

  // At least 1, so that an empty plane does not divide by zero.
  const uint32_t total = std::max(counts.back(), 1u);
  std::array<uint8_t, kLevels> table;
  std::ranges::transform(counts, table.begin(), [total](uint32_t notBrighter) {
    // If 1200 of 4800 samples are no brighter, the level becomes 1200 * 256 / 4800 = 64. The
    // brightest level present would reach 256, which does not fit a byte, hence the cap at 255.
    return static_cast<uint8_t>(std::min(notBrighter * kLevels / total, kLevels - 1));
  });
  return table;
}

/// table[level] in every lane: each of the table's runs is looked up, and a lane keeps the run of its upper four bits.
template <class D>
HWY_INLINE hn::Vec<D> lookUpLevels(D bytes, const uint8_t* table, hn::Vec<D> levels) {
  // Level 83 has run 5 and entry 3, so its value is kept from the pass with first = 80. The mask
  // is needed because the byte lookup takes indices below 16.
  const auto inRun = hn::And(levels, hn::Set(bytes, kRunLength - 1));
  const auto run = hn::ShiftRight<4>(levels);
  auto looked = hn::Zero(bytes);
  for (int32_t first = 0; first < static_cast<int32_t>(kLevels); first += kRunLength) {
    const auto entries = hn::LoadDup128(bytes, table + first);
    const auto isInRun = hn::Eq(run, hn::Set(bytes, static_cast<uint8_t>(first / kRunLength)));
    looked = hn::IfThenElse(isInRun, hn::TableLookupBytes(entries, inRun), looked);
  }
  return looked;
}

}  // namespace

nad_Result equalizeHistogram(nad_Image& image, nad_Pel* pool) {
  const std::array<uint8_t, kLevels> table = equalizingTable(PlaneView<const uint8_t>(image));
  // Source and destination can be one image because a new pixel depends on nothing but the old one
  // at the same place, and the bands share no rows.
  LookUpTask task = {&image, &image, &table, kBandsPerWorker * nad_Pel_getNumberOfWorkers(pool)};
  return nad_Pel_execute(runningPoolOrNull(pool), &kLookUpKernel, &task, task.bandCount);
}

nad_Result nad_RvMotionDetector_Gyroscope_lutItem(void* task, int32_t band, const nad_PelWorkItem*) {
  const auto& lookUp = *static_cast<const LookUpTask*>(task);
  const PlaneView<const uint8_t> source(*lookUp.source);
  const PlaneView<uint8_t> destination(*lookUp.destination);
  const Band rows = bandOf(source.height(), band, lookUp.bandCount);
  const uint8_t* table = lookUp.table->data();
  const hn::ScalableTag<uint8_t> bytes;
  const auto width = static_cast<int32_t>(source.width());
  for (int32_t y = rows.begin; y < rows.end; ++y) {
    const uint8_t* levels = source.row(y);
    uint8_t* output = destination.row(y);
    lanes::forEachVectorThenValue(
        bytes, int32_t{0}, width,
        [&](int32_t x) { hn::StoreU(lookUpLevels(bytes, table, hn::LoadU(bytes, levels + x)), bytes, output + x); },
        [&](int32_t x) { output[x] = table[levels[x]]; });
  }
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Gyroscope_lutWorker(const nad_PelWorkItem* item, void* task, int32_t* next, int32_t end,
                                                    uint32_t mask, int32_t* pinned) {
  return IndexedKernel<void, nad_RvMotionDetector_Gyroscope_lutItem>::worker(item, task, next, end, mask, pinned);
}

}  // namespace nadrel
