/*
 * Checks the arguments of the 3 x 3 maximum and minimum filters, picks a row kernel by rank and
 * source format and hands both images to the driver. The size functions count the temporary rows
 * that a call in place takes from the heap, so they must stay in step with the driver's constants
 * for kept and saved rows.
 */
#include "imageproc/filter3x3/filter3x3.h"

#include "imageproc/filter3x3/driver.h"
#include "imageproc/filter3x3/row_kernels.h"
#include "imageproc/heap_need.h"
#include "runtime/thread/syscall.h"

namespace nadrel {
namespace {

NAD_NODISCARD nad_Result filter(Rank rank, const nad_ImageProc2* proc, nad_Image* destination,
                                const nad_Image* source) {
  if (!proc || !destination || !source) return NADREL_ERROR_PARAM;
  if (isEmpty(*destination) || !haveSameSize(*destination, *source)) return NADREL_ERROR_UNSUPPORTED;

  const RankKernels kernels = findRankKernels(rank, source->format);
  // Sharing plane 0 decides both the kernel and the format the destination must have. A YUYV
  // source, for example, keeps its chroma in place but otherwise needs a UINT8 destination.
  const bool isInPlace = destination->planes[0] == source->planes[0];
  const RankRowKernel kernel = isInPlace ? kernels.inPlace : kernels.outOfPlace;
  if (!kernel || destination->format != (isInPlace ? source->format : kernels.outOfPlaceFormat)) {
    return NADREL_ERROR_UNSUPPORTED;
  }
  if (!hasPlanes(*destination, 1) || !hasPlanes(*source, 1)) return NADREL_ERROR_PARAM;
  return nad_ImageProc2_filter3x3Driver(proc, destination, source, kernel);
}

uint32_t temporariesNeed(int32_t width, int32_t format) {
  // Counts one band per processor: 8 processors need 16 kept and 24 saved rows. Both sets are in
  // use together, so their needs add up.
  const int32_t bandCount = nad_Syscall_getNumberOfProcessors(nullptr);
  return sumOfNeeds({imageNeed(width, kKeptRowsPerBand * bandCount, format),
                     imageNeed(width, kSavedRowsPerBand * bandCount, format)});
}

}  // namespace

nad_Result nad_ImageProc2_filterMax3x3(nad_ImageProc2* proc, nad_Image* destination, const nad_Image* source) {
  return filter(Rank::kMaximum, proc, destination, source);
}

nad_Result nad_ImageProc2_filterMin3x3(nad_ImageProc2* proc, nad_Image* destination, const nad_Image* source) {
  return filter(Rank::kMinimum, proc, destination, source);
}

int32_t nad_ImageProc2_getBufferSizeForFilter3x3(int32_t width) {
  uint32_t need = 0;
  for (int32_t format = 0; format < kFormatCount; ++format) {
    // Either rank would do here, since both have kernels for the same formats.
    if (findRankKernels(Rank::kMaximum, format).inPlace) need = largestNeed({need, temporariesNeed(width, format)});
  }
  return static_cast<int32_t>(sumOfNeeds({need, kHeapMargin}));
}

int32_t nad_ImageProc2_getBufferSizeWithFormatForFilter3x3(int32_t width, int32_t height, int32_t format) {
  return static_cast<int32_t>(width < 1 || height < 1 ? kInvalidBufferSize : temporariesNeed(width, format));
}

}  // namespace nadrel
