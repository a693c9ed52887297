#pragma once

#include <array>

#include "motion/mvec8_real.h"
#include "render/resample/renderer_switch.h"

namespace nadrel {

/// Measures how the picture's scale changes between UINT8 frames beyond the predicted motion, as when the lens breathes
/// while focusing. A steady change counts as intended; the rest is collected in a zoom that fades back to 1.
///
/// Use: construct, setPel, init, process for each frame, destruct. Serves one thread at a time.
struct nad_RvOpenLoopCompensator {
  static constexpr int32_t kMaxLevels = 16;
  using Pyramid = std::array<nad_Image, kMaxLevels>;

  nad_Heap2* heap;
  nad_Pel* pool;
  int32_t width;
  int32_t height;
  int32_t minimumLevelSize;  ///< Of a level's width plus height.
  int32_t marginDivisor;     ///< The fit leaves out this part of the width plus height on each side.
  nad_Image currentFrame;
  nad_Image previousFrame;
  nad_Image predictedFrame;  ///< The previous frame, moved by the prediction.
  Pyramid currentPyramid;    ///< Level 0 of each is a view of its frame.
  Pyramid predictedPyramid;
  int32_t levelCount;
  nad_Image smoothedCurrent;  ///< Of the coarsest level.
  nad_Image smoothedPredicted;
  nad_Renderer2_Params grid;
  nad_RendererX renderer;
  double smoothedRatio;     ///< The steady part of the change in scale per frame.
  double compensationZoom;  ///< How much larger the picture is than the steady change would have made it.
  int64_t frameCount;
};

NAD_EXPORT uint32_t nad_RvOpenLoopCompensator_getBufferSize(int32_t width, int32_t height, int32_t minimumLevelSize);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_RvOpenLoopCompensator(nad_RvOpenLoopCompensator* compensator,
                                                                        nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_RvOpenLoopCompensator(nad_RvOpenLoopCompensator* compensator);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvOpenLoopCompensator_setPel(nad_RvOpenLoopCompensator* compensator,
                                                                     nad_Pel* pool);

/// Frames are halved for the fit as long as their width plus height stays at `minimumLevelSize` or more. May be called
/// again; after a failure, process answers NADREL_ERROR_STATE.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvOpenLoopCompensator_init(nad_RvOpenLoopCompensator* compensator,
                                                                   int32_t width, int32_t height,
                                                                   int32_t minimumLevelSize);

/// `frame` must be UINT8 and of the size given to init; `prediction` maps the previous frame's pixels to its own.
/// NADREL_ERROR_GENERAL for a singular prediction or a picture without texture; such a frame changes nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvOpenLoopCompensator_process(nad_RvOpenLoopCompensator* compensator,
                                                                      const nad_Image* frame,
                                                                      const nad_Mvec8Real* prediction);

}  // namespace nadrel
