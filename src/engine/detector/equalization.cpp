#include "engine/detector/equalization.h"

#include <algorithm>
#include <numeric>

#include "image/descriptor/plane_view.h"
#include "runtime/thread/parallel.h"

namespace nadrel {
namespace {

constexpr uint32_t kLevels = 256;
/// The histogram is taken from about this many columns and rows.
constexpr int32_t kSampledColumns = 80;
constexpr int32_t kSampledRows = 60;
/// More bands than workers, so that a slow core holds nobody up.
constexpr int32_t kBandsPerWorker = 5;

constexpr nad_PelTaskDescriptor kLookUpKernel = {nad_RvMotionDetector_Gyroscope_lutWorker,
                                                 {.indexed = nad_RvMotionDetector_Gyroscope_lutItem},
                                                 NADREL_PEL_TASK_INDEXED};

std::array<uint8_t, kLevels> equalizingTable(PlaneView<const uint8_t> plane) {
  const int32_t stepX = std::max(plane.width() / kSampledColumns, 1);
  const int32_t stepY = std::max(plane.height() / kSampledRows, 1);
  std::array<uint32_t, kLevels> counts{};
  for (int32_t y = 0; y < plane.height(); y += stepY) {
    for (int32_t x = 0; x < plane.width(); x += stepX) ++counts[plane.at(x, y)];
  }
  std::partial_sum(counts.begin(), counts.end(), counts.begin());

  const uint32_t total = std::max(counts.back(), 1u);
  std::array<uint8_t, kLevels> table;
  std::ranges::transform(counts, table.begin(), [total](uint32_t notBrighter) {
    return static_cast<uint8_t>(std::min(notBrighter * kLevels / total, kLevels - 1));
  });
  return table;
}

}  // namespace

nad_Result equalizeHistogram(nad_Image& image, nad_Pel* pool) {
  const std::array<uint8_t, kLevels> table = equalizingTable(PlaneView<const uint8_t>(image));
  LookUpTask task = {&image, &image, &table, kBandsPerWorker * nad_Pel_getNumberOfWorkers(pool)};
  return nad_Pel_execute(runningPoolOrNull(pool), &kLookUpKernel, &task, task.bandCount);
}

nad_Result nad_RvMotionDetector_Gyroscope_lutItem(void* task, int32_t band, const nad_PelWorkItem*) {
  const auto& lookUp = *static_cast<const LookUpTask*>(task);
  const PlaneView<const uint8_t> source(*lookUp.source);
  const PlaneView<uint8_t> destination(*lookUp.destination);
  const Band rows = bandOf(source.height(), band, lookUp.bandCount);
  for (int32_t y = rows.begin; y < rows.end; ++y) {
    std::ranges::transform(source.rowSpan(y), destination.row(y),
                           [table = lookUp.table->data()](uint8_t level) { return table[level]; });
  }
  return NADREL_OK;
}

nad_Result nad_RvMotionDetector_Gyroscope_lutWorker(const nad_PelWorkItem* item, void* task, int32_t* next, int32_t end,
                                                    uint32_t mask, int32_t* pinned) {
  return IndexedKernel<void, nad_RvMotionDetector_Gyroscope_lutItem>::worker(item, task, next, end, mask, pinned);
}

}  // namespace nadrel
