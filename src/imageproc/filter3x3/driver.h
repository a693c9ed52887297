#pragma once

#include "imageproc/filter3x3/row_kernels.h"
#include "imageproc/image_proc.h"
#include "runtime/thread/parallel.h"

namespace nadrel {

/// In place, a band holds back its first and last output rows, because its neighbours still read the source there.
inline constexpr int32_t kKeptRowsPerBand = 2;
/// It also keeps copies of the source rows under its window, which it overwrites as it goes.
inline constexpr int32_t kSavedRowsPerBand = 3;

/// Runs `kernel` over two images of the same size that are not empty. If they share plane 0, they have the same format,
/// and each worker filters one band, with its kept and saved rows taken from the heap.
NAD_NODISCARD nad_Result nad_ImageProc2_filter3x3Driver(const nad_ImageProc2* proc, nad_Image* destination,
                                                        const nad_Image* source, RankRowKernel kernel);

/// The records of the driver's two kernels.
///@{
struct nad_ImageProc2_Filter3x3Args {
  nad_Image* dst;
  const nad_Image* src;
  RankRowKernel kernel;
};

struct nad_ImageProc2_Filter3x3InPlaceArgs {
  nad_Image* dst;
  nad_Image* dstRows;  ///< kKeptRowsPerBand for each band.
  nad_Image* srcRows;  ///< kSavedRowsPerBand for each band.
  int32_t bandCount;
  RankRowKernel kernel;
};
///@}

/// The worker entries of the driver's kernels: a filter into another image by rows, and one in place by bands.
NAD_EXPORT PelWorkerFunction nad_ImageProc2_filter3x3Worker;
NAD_EXPORT PelWorkerFunction nad_ImageProc2_filter3x3InPlaceWorker;

}  // namespace nadrel
