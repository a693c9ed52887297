/*
 * Implements the host's calls on the context that travels with a frame. Setters store what the
 * host knows about the frame, plain getters copy fields out, and the remaining questions go
 * through ask to the engine's event function. The host holds the context as an untyped pointer
 * whose type is not checked, so it must come from createContext and not be used after
 * destroyContext.
 */
#include <algorithm>

#include "host/adapter/frame_context.h"
#include "host/util/log.h"
#include "host/util/resource_owners.h"
#include "nadrel/video_stabilizer_frame.h"

using namespace nadrel;

namespace {

using Context = _video_stabilizer_context;

// Needs a non-null pointer; the callers test for null first.
Context& contextOf(void* context) { return *static_cast<Context*>(context); }

/// Puts a question to the engine. `unanswered` is the result for a context that has not carried a finished frame.
NAD_NODISCARD nad_Result ask(void* context, video_stabilizer_context_event event, nad_Result unanswered, void* payload,
                             void* aux = nullptr) {
  if (!context || !payload) return NADREL_ERROR_PARAM;
  const Context& frame = contextOf(context);
  if (!frame.event_function) return unanswered;
  // The context can outlive the stabiliser that answers, so the event function runs only inside
  // whileAlive, with the owner that it passes.
  return frame.event_owner.whileAlive([&](void* owner) { return frame.event_function(event, payload, aux, owner); });
}

// The caller picks the matrix by a pointer to member. One flag vouches for both matrices, and
// without it the output is not written.
NAD_NODISCARD nad_Result getMatrix(const char* function, void* context,
                                   nadrel_VideoStabilizer_Matrix3x3 Context::*field,
                                   nadrel_VideoStabilizer_Matrix3x3* matrix) {
  NAD_TRY(FailureLog{nullptr, function}.require(context && matrix, "context != NULL && p_matrix != NULL"));
  if (!contextOf(context).matrices_valid) return NADREL_ERROR_UNSUPPORTED;
  *matrix = contextOf(context).*field;
  return NADREL_OK;
}

}  // namespace

// Null when the allocation fails. The caller owns the context; the user pointer is stored and not
// followed.
void* NadrelVideoStabilizer_createContext(void* user) { return tryMake<Context>(Context{.user = user}).release(); }

void NadrelVideoStabilizer_destroyContext(void* context) { delete static_cast<Context*>(context); }

void* NadrelVideoStabilizer_getUserData(void* context) { return context ? contextOf(context).user : nullptr; }

void* NadrelVideoStabilizer_getInputHandle(void* context) { return context ? contextOf(context).input : nullptr; }

void* NadrelVideoStabilizer_getOutputHandle(void* context) { return context ? contextOf(context).output : nullptr; }

nad_Result NadrelVideoStabilizer_setTransformMatrix(void* context, double originX, double originY, int definedWidth,
                                                    int definedHeight, const nadrel_VideoStabilizer_Matrix3x3* matrix) {
  if (!context) return NADREL_ERROR_PARAM;
  // A null matrix is accepted and keeps the transform set earlier, so this call cannot clear one.
  if (matrix)
    contextOf(context).transform = Context::Transform{{originX, originY}, definedWidth, definedHeight, *matrix};
  return NADREL_OK;
}

nad_Result NadrelVideoStabilizer_setAppliedCrop(void* context, const nadrel_VideoStabilizer_Rect* crop) {
  if (!context) return NADREL_ERROR_PARAM;
  // As with the matrix, null keeps the earlier crop.
  if (crop) contextOf(context).applied_crop = *crop;
  return NADREL_OK;
}

nad_Result NadrelVideoStabilizer_setValidInputRect(void* context, const nadrel_VideoStabilizer_Rect* rect) {
  if (!context) return NADREL_ERROR_PARAM;
  if (rect) contextOf(context).valid_input_rect = *rect;
  return NADREL_OK;
}

nad_Result Nadrel_VideoStabilizer_getFailCode(void* context, int* code) {
  if (!context || !code) return NADREL_ERROR_PARAM;
  *code = static_cast<int>(contextOf(context).fail_code);
  return NADREL_OK;
}

nad_Result NadrelVideoStabilizer_getGridNodeNum(void* context, int* across, int* down) {
  if (!context || !across || !down) return NADREL_ERROR_PARAM;
  *across = contextOf(context).grid.nx;
  *down = contextOf(context).grid.ny;
  return NADREL_OK;
}

nad_Result NadrelVideoStabilizer_getRenderGrid(void* context, nadrel_VideoStabilizer_RenderGrid* grid) {
  if (!context || !grid) return NADREL_ERROR_PARAM;
  const Context& frame = contextOf(context);
  const auto copy = [&](void* /*owner*/) {
    const auto nodes = frame.nodes();
    // No capacity is passed, so the array must have room for all of the frame's nodes. Without
    // nodes a null array is accepted, and the counts are still written.
    if (!nodes.empty() && !grid->nodes) return NADREL_ERROR_PARAM;
    std::copy(nodes.begin(), nodes.end(), grid->nodes);
    return NadrelVideoStabilizer_getGridNodeNum(context, &grid->x_grid_num, &grid->y_grid_num);
  };
  // Shared nodes go with their stabiliser.
  return frame.grid_owner ? frame.grid_owner.whileAlive(copy) : copy(nullptr);
}

nad_Result NadrelVideoStabilizer_getAlignmentMatrix(void* context, nadrel_VideoStabilizer_Matrix3x3* matrix) {
  return getMatrix(__func__, context, &Context::alignment_matrix, matrix);
}

nad_Result NadrelVideoStabilizer_getStableMatrix(void* context, nadrel_VideoStabilizer_Matrix3x3* matrix) {
  return getMatrix(__func__, context, &Context::stable_matrix, matrix);
}

nad_Result NadrelVideoStabilizer_getTargetRect(void* context, nadrel_VideoStabilizer_Rect* rect) {
  if (!context || !rect) return NADREL_ERROR_PARAM;
  // Success without an answer leaves the rectangle as the caller set it. Without this test ask
  // would return NADREL_OK and the zeroed boundary would be copied out.
  if (!contextOf(context).event_function) return NADREL_OK;
  nadrel_VideoStabilizer_Rect boundary{};
  NAD_TRY(ask(context, NADREL_CONTEXT_EVENT_BOUNDARY_RECT, NADREL_OK, &boundary));
  *rect = boundary;
  return NADREL_OK;
}

nad_Result NadrelVideoStabilizer_getDstPoint(void* context, const nadrel_VideoStabilizer_Point* source,
                                             nadrel_VideoStabilizer_Point* destination) {
  if (!context || !source || !destination) return NADREL_ERROR_PARAM;
  video_stabilizer_point_map map = {*source};
  int32_t isInside = 0;
  // A context without an event function gives NADREL_OK here but leaves isInside at 0, so the
  // caller gets NADREL_ERROR_NOT_FOUND, just as for a point that the engine puts outside. The
  // destination is written only for a point inside.
  const nad_Result result = ask(context, NADREL_CONTEXT_EVENT_POINT_AFTER_STABILIZE, NADREL_OK, &map, &isInside);
  if (result != NADREL_OK) {
    NAD_HOST_ERROR(nullptr, "%s get dis point fail [%x]", __func__, result);
    return result;
  }
  if (!isInside) return NADREL_ERROR_NOT_FOUND;
  *destination = map.dst;
  return NADREL_OK;
}

nad_Result NadrelVideoStabilizer_getRecommendExpTime(void* context, long long* time) {
  if (!time) return NADREL_ERROR_PARAM;
  // The engine is given an int64_t, which need not be the same type as the caller's long long, so
  // the answer goes through a local. The context is tested for null in ask.
  int64_t exposure = 0;
  NAD_TRY(ask(context, NADREL_CONTEXT_EVENT_RECOMMENDED_EXPOSURE, NADREL_ERROR_UNSUPPORTED, &exposure));
  *time = exposure;
  return NADREL_OK;
}

nad_Result Nadrel_VideoStabilizer_getLevelingOrientation(void* context, int* orientation) {
  // The caller's variable is itself the payload, with no local between, and ask refuses a null
  // one.
  return ask(context, NADREL_CONTEXT_EVENT_LEVELING_ORIENTATION, NADREL_ERROR_UNSUPPORTED, orientation);
}

nad_Result NadrelVideoStabilizer_getMotionData(void* context, nadrel_VideoStabilizer_MotionData* data) {
  NAD_TRY(FailureLog{nullptr, __func__}.require(context && data, "context != NULL && data != NULL"));
  // A context that has carried no finished frame gives NADREL_ERROR_SYSTEM here, where the two
  // questions above give NADREL_ERROR_UNSUPPORTED.
  return ask(context, NADREL_CONTEXT_EVENT_MOTION_DATA, NADREL_ERROR_SYSTEM, data);
}
