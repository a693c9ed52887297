/*
 * Runs a 3x3 row kernel over an image, spread over the worker pool. With separate images each row
 * is a task of its own, as the source never changes. In place, each band copies source rows aside
 * before overwriting them and holds back its first and last results, which the calling thread
 * writes once all bands are done.
 */
#include "imageproc/filter3x3/driver.h"

#include <cstring>

#include "image/descriptor/plane_view.h"
#include "image/descriptor/scoped_image.h"
#include "imageproc/heap_need.h"
#include "runtime/thread/parallel.h"

namespace nadrel {
namespace {

void nad_ImageProc2_filter3x3Row(const nad_ImageProc2_Filter3x3Args* args, int32_t y, const nad_PelWorkItem* /*item*/) {
  const PlaneView<const uint8_t> source(*args->src);
  args->kernel(PlaneView<uint8_t>(*args->dst).row(y), source.clampedRow(y - 1), source.row(y), source.clampedRow(y + 1),
               source.width());
}

/// One band of an image that is filtered in place. Until putKeptRowsBack() it writes neither its first nor its last
/// row, and those are the only ones that other bands read: bands can run in any order, or all at once.
class InPlaceBand {
 public:
  // Each band gets its own rows of the two shared scratch images. An object built again from the
  // same arguments sees the same rows, which lets the results be put back by a different object
  // than the one that filtered.
  InPlaceBand(const nad_ImageProc2_Filter3x3InPlaceArgs& args, int32_t index)
      : kernel_(args.kernel),
        image_(*args.dst),
        kept_(PlaneView<uint8_t>(*args.dstRows).window(0, index * kKeptRowsPerBand, image_.width(), kKeptRowsPerBand)),
        saved_(
            PlaneView<uint8_t>(*args.srcRows).window(0, index * kSavedRowsPerBand, image_.width(), kSavedRowsPerBand)),
        rows_(bandOf(image_.height(), index, args.bandCount)) {
    // Half a 4:2:2 pair counts as a pixel here, so that an odd width touches nothing beyond its last pixel.
    const PlaneLayout& layout = formatInfo(args.dst->format).layout.planes[0];
    // The division comes first, so bytesPerUnit has to be a multiple of pixelsPerUnit.
    rowBytes_ = static_cast<size_t>(image_.width()) * (layout.bytesPerUnit / layout.pixelsPerUnit);
  }

  void filter() const {
    if (rows_.begin == rows_.end) return;
    save(rows_.begin - 1);
    save(rows_.begin);
    for (int32_t y = rows_.begin; y < rows_.end; ++y) {
      // Row y + 1 has to be saved before the next turn overwrites it. Rows y - 1 and y come from
      // the copies, since the image may already hold the filtered y - 1.
      save(y + 1);
      kernel_(outputRow(y), savedRow(y - 1), savedRow(y), savedRow(y + 1), image_.width());
    }
  }

  // Call this only after every band has been filtered; a neighbour still running would otherwise
  // read filtered rows as source.
  void putKeptRowsBack() const {
    if (rows_.begin == rows_.end) return;
    // In a band of one row both turns copy the same kept row, which is harmless.
    for (const int32_t y : {rows_.begin, rows_.end - 1}) std::memcpy(image_.row(y), outputRow(y), rowBytes_);
  }

 private:
  // A ring that starts with the row above the band at slot 0. It needs at least three slots, or
  // the three rows given to the kernel would overwrite each other.
  uint8_t* savedRow(int32_t y) const { return saved_.row((y - rows_.begin + 1) % kSavedRowsPerBand); }
  void save(int32_t y) const { std::memcpy(savedRow(y), image_.clampedRow(y), rowBytes_); }

  uint8_t* outputRow(int32_t y) const {
    return y == rows_.begin ? kept_.row(0) : y == rows_.end - 1 ? kept_.row(1) : image_.row(y);
  }

  RankRowKernel kernel_;
  PlaneView<uint8_t> image_;
  PlaneView<uint8_t> kept_;
  PlaneView<uint8_t> saved_;
  Band rows_;
  size_t rowBytes_;
};

void nad_ImageProc2_filter3x3InPlaceBand(const nad_ImageProc2_Filter3x3InPlaceArgs* args, int32_t band,
                                         const nad_PelWorkItem* /*item*/) {
  InPlaceBand(*args, band).filter();
}

using RowTask = IndexedKernel<const nad_ImageProc2_Filter3x3Args, nad_ImageProc2_filter3x3Row>;
using BandTask = IndexedKernel<const nad_ImageProc2_Filter3x3InPlaceArgs, nad_ImageProc2_filter3x3InPlaceBand>;

NAD_NODISCARD nad_Result filterInPlace(const nad_ImageProc2& proc, nad_Image* image, RankRowKernel kernel) {
  // An image with fewer rows than bands leaves some bands empty, and these return early.
  const int32_t bandCount = workersWithBuffers(proc.pel);
  ScopedImage keptRows(proc.heap);
  ScopedImage savedRows(proc.heap);
  NAD_TRY(keptRows.allocate(image->width, kKeptRowsPerBand * bandCount, image->format));
  NAD_TRY(savedRows.allocate(image->width, kSavedRowsPerBand * bandCount, image->format));

  nad_ImageProc2_Filter3x3InPlaceArgs args = {image, keptRows.get(), savedRows.get(), bandCount, kernel};
  NAD_TRY(nad_Pel_execute(bandCount > 1 ? proc.pel : nullptr, &BandTask::kDescriptor, &args, bandCount));
  for (int32_t band = 0; band < bandCount; ++band) InPlaceBand(args, band).putKeptRowsBack();
  return NADREL_OK;
}

}  // namespace

NAD_KERNEL_WORKER(nad_ImageProc2_filter3x3Worker, RowTask)
NAD_KERNEL_WORKER(nad_ImageProc2_filter3x3InPlaceWorker, BandTask)

nad_Result nad_ImageProc2_filter3x3Driver(const nad_ImageProc2* proc, nad_Image* destination, const nad_Image* source,
                                          RankRowKernel kernel) {
  // Compares pixel memory, not descriptors, so two image objects over the same plane also take the
  // in-place path.
  if (destination->planes[0] == source->planes[0]) return filterInPlace(*proc, destination, kernel);
  nad_ImageProc2_Filter3x3Args args = {destination, source, kernel};
  return nad_Pel_execute(runningPoolOrNull(proc->pel), &RowTask::kDescriptor, &args, source->height);
}

}  // namespace nadrel
