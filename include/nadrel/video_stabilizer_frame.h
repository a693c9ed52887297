/// \file
/// What travels with a frame through the host API (video_stabilizer.h): buffer handles and the per-frame context.
///
/// The host makes and destroys both, at any time, and may use them again once their frame is finished. A context that
/// is handed to another stabiliser forgets its earlier results. A function that returns a code answers
/// NADREL_ERROR_PARAM for a null context or a null result pointer.
#pragma once

#include <cstdint>

#include "nadrel/export.h"
#include "nadrel/image_data.h"
#include "nadrel/result.h"
#include "nadrel/video_stabilizer_types.h"

namespace android {
class GraphicBuffer;
template <typename T>
class sp;
}  // namespace android

// ---- Buffer handles -------------------------------------------------------------------------------------------------
// Each creator returns null when memory runs out. `user` is the host's own.

/// An image in memory, for CPU and grid mode. The record is copied; the pixels are not.
NAD_EXPORT_MANGLED void* NadrelVideoStabilizer_createBufHandle(const nadrel_ImageDataEx* image, void* user);

/// A graphic buffer, for GPU mode. The handle holds a strong reference.
NAD_EXPORT_MANGLED void* NadrelVideoStabilizer_createBufHandle(android::sp<android::GraphicBuffer>& buffer, void* user);

/// A compressed source frame, for NADREL_IMAGE_FORMAT_QCOM_UBWCTP10. `buffer` and `parameter` go to the companion
/// library as they are. That yields luma at half the size and no colour, so the format is meant for grid mode. The clip
/// size is ignored: the whole source is the clip, and only a total zoom above the pre-zoom leaves a margin. Null for a
/// null `buffer`. A frame that the companion refuses fails with NADREL_ERROR_INTERNAL; the log has the companion's
/// code.
NAD_EXPORT_MANGLED void* NadrelVideoStabilizer_createBufHandle(void* buffer, int parameter, void* user);

/// Ignores null.
NAD_EXPORT_MANGLED void NadrelVideoStabilizer_destroyBufHandle(void* handle);

/// The handle's `user`; null for a null handle.
NAD_EXPORT_MANGLED void* NadrelVideoStabilizer_getBufHandleData(void* handle);

// ---- Contexts -------------------------------------------------------------------------------------------------------

/// Null when memory runs out. `user` is the host's own.
NAD_EXPORT_MANGLED void* NadrelVideoStabilizer_createContext(void* user);

/// Ignores null.
NAD_EXPORT_MANGLED void NadrelVideoStabilizer_destroyContext(void* context);

/// The context's `user`; null for a null context.
NAD_EXPORT_MANGLED void* NadrelVideoStabilizer_getUserData(void* context);

// ---- What the host may say about a frame ----------------------------------------------------------------------------
// Before process. Each holds for the life of the context; a null record changes nothing.

/// The transform that aligns the frame with another camera's view, defined about the origin in an image of the defined
/// size. It becomes part of the warp. Once used, give it for every frame.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_setTransformMatrix(void* context, double originX, double originY, int definedWidth,
                                         int definedHeight, const nadrel_VideoStabilizer_Matrix3x3* matrix);

/// A crop that the host has applied already. It only goes into the debug dumps.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_setAppliedCrop(void* context, const nadrel_VideoStabilizer_Rect* crop);

/// The part of the input that holds picture.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_setValidInputRect(void* context, const nadrel_VideoStabilizer_Rect* rect);

// ---- Results kept in the context ------------------------------------------------------------------------------------

/// The finished frame's source and destination handles; null until the context has carried a finished frame, and
/// after a call on the sync channel that was refused.
///@{
NAD_EXPORT_MANGLED void* NadrelVideoStabilizer_getInputHandle(void* context);
NAD_EXPORT_MANGLED void* NadrelVideoStabilizer_getOutputHandle(void* context);
///@}

/// On the offline channel, the frame's nad_Result: unless it is 0, do not use the output. Every frame of a clip that is
/// shorter than the delay fails. On the sync channel this stays 0, as process itself returns the result. It holds only
/// the result of the frame's calls: the engine's warnings about a frame that was put out
/// (nadrel_MovieStabilizer_Failure, such as a margin that ran out or late samples) never reach it.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result Nadrel_VideoStabilizer_getFailCode(void* context, int* code);

/// The grid's node counts; 0 by 0 outside grid mode.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result NadrelVideoStabilizer_getGridNodeNum(void* context, int* across, int* down);

/// Copies the grid into `grid->nodes`, which must have room for all nodes, and sets the counts. On the sync channel all
/// contexts share one grid: read it before the next process. A context whose frame came before uninit or before a start
/// that renewed the grid answers NADREL_ERROR_STATE there.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_getRenderGrid(void* context, nadrel_VideoStabilizer_RenderGrid* grid);

/// In grid mode with NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX, else NADREL_ERROR_UNSUPPORTED. Both act on frames
/// that went through their grid: the alignment matrix maps the newest frame's pixels to the frame before it, and the
/// stable matrix maps output pixels to the finished frame.
///@{
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_getAlignmentMatrix(void* context, nadrel_VideoStabilizer_Matrix3x3* matrix);
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_getStableMatrix(void* context, nadrel_VideoStabilizer_Matrix3x3* matrix);
///@}

// ---- Questions to the engine ----------------------------------------------------------------------------------------
// These go through a context that has carried a finished frame, from any thread. They describe the frame that was
// finished last. On the offline channel that can already be a later one. Once the stabiliser that finished it is
// released, in the callbacks that run during uninit and at any time after, they answer NADREL_ERROR_STATE. In CPU and
// GPU mode with a delay and a nominal rate above 40 frames per second the engine works one frame ahead, and they
// describe the next output.

/// The part of the source that the output shows. A context without a finished frame leaves `rect` as it is.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result NadrelVideoStabilizer_getTargetRect(void* context,
                                                                                nadrel_VideoStabilizer_Rect* rect);

/// Where a point of the source lies in the output. NADREL_ERROR_NOT_FOUND if the output does not show it, and for a
/// context without a finished frame.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result NadrelVideoStabilizer_getDstPoint(
    void* context, const nadrel_VideoStabilizer_Point* source, nadrel_VideoStabilizer_Point* destination);

/// The longest exposure, in nanoseconds, that the present shake would not blur. NADREL_ERROR_UNSUPPORTED without
/// NADREL_VIDEO_STABILIZER_OPTION_RECOMMEND_EXPOSURE or a finished frame.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result NadrelVideoStabilizer_getRecommendExpTime(void* context, long long* time);

/// Which way up the device is held, in quarter turns. NADREL_ERROR_UNSUPPORTED without
/// NADREL_VIDEO_STABILIZER_OPTION_LEVELING or a finished frame.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result Nadrel_VideoStabilizer_getLevelingOrientation(void* context,
                                                                                          int* orientation);

/// The current correction, for NadrelVideoStabilizer_setMotionData. NADREL_ERROR_SYSTEM without a finished frame.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result
NadrelVideoStabilizer_getMotionData(void* context, nadrel_VideoStabilizer_MotionData* data);
