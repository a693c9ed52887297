#pragma once

#include "render/resample/interpolator.h"
#include "runtime/thread/parallel.h"

namespace nadrel {

/// One plane of the multi-frame renderer: its last few frames, and their crops laid over the current one. Entry k of
/// the aligned frames, their flags and the transforms belongs to the frame k steps back.
///
/// Use: construct, the setters, init; per frame fill the input image, set the transforms, align and take the aligned
/// frames; destruct. Serves one caller at a time.
struct nad_FineRenderer_Channel {
  static constexpr int32_t kMaxFrames = 32;

  nad_Heap2* heap;
  nad_Pel* pool;
  int32_t width;
  int32_t height;
  int32_t sampleFormat;
  uint32_t algorithm;  ///< A nad_FineRenderer_Interpolator_Algorithm, for the next init.
  double scaleX;       ///< With the offsets, from luma pixels to this plane's.
  double scaleY;
  double offsetX;
  double offsetY;
  nad_FineRenderer_Interpolator interpolator;
  int32_t frameCount;                         ///< 0 unless init has succeeded.
  std::array<nad_Image, kMaxFrames> inputs;   ///< A ring.
  std::array<nad_Image, kMaxFrames> aligned;  ///< Views into the ring, or warped copies.
  std::array<int32_t, kMaxFrames> isValid;    ///< 0 where the crop left its frame, and `aligned` holds nothing new.
  int32_t currentSlot;
  nad_Rect alignedRect;                              ///< Of the last alignment, in 1/128 pixel of this plane.
  std::array<nad_Mvec8Real, kMaxFrames> transforms;  ///< From the current frame, in this plane's pixels.
  int32_t usesFullMatrix;   ///< Written by the owner. 0 shifts earlier frames by whole pixels, which copies nothing.
  uint64_t alignmentCount;  ///< Since init.
};

/// The warp of one frame during an alignment.
struct nad_FineRenderer_Channel_FrameTask {
  const nad_FineRenderer_Channel* channel;
  nad_Image* dst;
  const nad_Image* src;
  nad_Rect rect;                   ///< In 1/128 pixel of the plane.
  const nad_Mvec8Real* transform;  ///< Null for a plain crop.
  uint32_t isValid;
};

/// The heap for an interpolator and one frame.
NAD_EXPORT uint32_t nad_FineRenderer_Channel_getBufferSizeForRenderer3(int32_t width, int32_t height, int32_t outWidth,
                                                                       int32_t outHeight, int32_t format);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_FineRenderer_Channel(nad_FineRenderer_Channel* channel,
                                                                       nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_FineRenderer_Channel(nad_FineRenderer_Channel* channel);
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Channel_setPel(nad_FineRenderer_Channel* channel, nad_Pel* pool);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_FineRenderer_Channel_setInterpolationAlgorithm(nad_FineRenderer_Channel* channel, uint32_t algorithm);

/// Starts an empty history of `frameCount` frames; may be called again. NADREL_ERROR_PARAM outside 1 to kMaxFrames.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Channel_init(nad_FineRenderer_Channel* channel, int32_t width,
                                                                  int32_t height, int32_t outWidth, int32_t outHeight,
                                                                  int32_t format, int32_t frameCount, double scaleX,
                                                                  double scaleY, double offsetX, double offsetY);

/// The map, in luma pixels, from the current frame to the one `age` steps back. NADREL_ERROR_PARAM for an age outside
/// the arrays, NADREL_ERROR_GENERAL if a scale is 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Channel_setMvec8Real(nad_FineRenderer_Channel* channel,
                                                                          const nad_Mvec8Real* transform, int32_t age);

/// The image to write the next frame into.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Channel_getInputImagePointer(nad_FineRenderer_Channel* channel,
                                                                                  nad_Image** image);

/// Takes what `rect`, in luma pixels of the current frame, shows from every frame, and moves the ring on. The first
/// frame stands in for those before it. NADREL_ERROR_STATE before init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Channel_align(nad_FineRenderer_Channel* channel,
                                                                   const nad_Rect* rect);

/// The arrays of aligned frames and their flags. They hold until the next frame is written.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Channel_getAlignedImage(nad_FineRenderer_Channel* channel,
                                                                             nad_Image** images, int32_t** isValid);

/// Resamples `src` along `grid`, with the channel's own interpolator if `interpolator` is null. The offsets are where
/// the top-left pixel of `src` lies in the grid's source coordinates.
NAD_EXPORT NAD_NODISCARD nad_Result nad_FineRenderer_Channel_interpolate(
    const nad_FineRenderer_Channel* channel, const nad_FineRenderer_Interpolator* interpolator, nad_Image* dst,
    const nad_Image* src, const nad_Renderer2_Grid* grid, int32_t offsetX, int32_t offsetY);

/// The worker entry of one frame's alignment, on the channel's private record of it.
NAD_EXPORT PelWorkerFunction nad_FineRenderer_Channel_alignWorker;

/// The slot that nad_FineRenderer_Channel_getInputImagePointer names.
inline nad_Image& currentInput(nad_FineRenderer_Channel& channel) { return channel.inputs[channel.currentSlot]; }

}  // namespace nadrel
