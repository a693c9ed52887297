// The host's questions about the frame that was finished last.

#include "host/adapter/adapter.h"
#include "host/adapter/debug_dumps.h"
#include "host/util/log.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

constexpr FailureLog kEventLog{kAdapterTag, "handle_context_event"};

NAD_NODISCARD nad_Result mapPoint(AdapterState& adapter, video_stabilizer_point_map& map, int32_t& isInside) {
  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  if (!adapter.isUbwc()) {
    return kEventLog.checked(
        nadrel_MovieStabilizer_getPointAfterStabilize(engine, &isInside, &map.dst.x, &map.dst.y, map.src.x, map.src.y),
        "nadrel_MovieStabilizer_getPointAfterStabilize( &thiz->stabilizer, &is_inside, &map->dst.x, &map->dst.y, "
        "map->src.x, map->src.y)");
  }
  const auto reduce = [&](double value) { return value * adapter.cl_out.width / adapter.in_width; };
  const auto enlarge = [&](double value) { return value * adapter.in_width / adapter.cl_out.width; };
  nadrel_VideoStabilizer_Point reduced{};
  NAD_TRY_CALL(
      kEventLog,
      nadrel_MovieStabilizer_getPointAfterStabilize(engine, &isInside, &reduced.x, &reduced.y, reduce(map.src.x),
                                                    reduce(map.src.y)),
      "nadrel_MovieStabilizer_getPointAfterStabilize( &thiz->stabilizer, &is_inside, &dst_x, &dst_y, src_x, src_y)");
  map.dst = {enlarge(reduced.x), enlarge(reduced.y)};
  return NADREL_OK;
}

NAD_NODISCARD nad_Result getPointAfterStabilize(AdapterState& adapter, video_stabilizer_point_map* map,
                                                int32_t* isInsideOut) {
  if (adapter.usecase == kUseCaseCopy) return NADREL_OK;
  int32_t isInside = 0;
  NAD_TRY(mapPoint(adapter, *map, isInside));
  *isInsideOut = isInside;
  dumpPointMap(adapter, *map, isInside);
  return NADREL_OK;
}

NAD_NODISCARD nad_Result getBoundaryRect(AdapterState& adapter, nadrel_VideoStabilizer_Rect* boundary) {
  if (adapter.usecase == kUseCaseCopy) return NADREL_OK;
  nadrel_MovieStabilizer_Rect rect{};
  NAD_TRY_CALL(kEventLog, nadrle_MovieStabilizer_getBoundaryRect(&adapter.stabilizer, &rect),
               "nadrle_MovieStabilizer_getBoundaryRect(&thiz->stabilizer, &rectInt)");
  const int32_t scale = adapter.isUbwc() ? adapter.in_width / adapter.cl_out.width : 1;
  *boundary = {wrappingMul(rect.sx, scale), wrappingMul(rect.sy, scale), wrappingMul(rect.ex, scale),
               wrappingMul(rect.ey, scale)};
  return NADREL_OK;
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

nad_Result handle_context_event(int32_t code, void* payload, void* aux, void* owner) {
  auto& adapter = *static_cast<video_stabilizer_internal*>(owner);
  const std::scoped_lock lock(adapter.mutex);
  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  // The offline channel releases the engine while its last frames are still on their way to the host.
  if (!engine->state) return NADREL_ERROR_STATE;
  switch (code) {
    case NADREL_CONTEXT_EVENT_RECOMMENDED_EXPOSURE:
      return kEventLog.checked(
          nadrel_MovieStabilizer_getRecommendedExposureTime(engine, static_cast<int64_t*>(payload)),
          "nadrel_MovieStabilizer_getRecommendedExposureTime( &thiz->stabilizer, (long long*)payload)");
    case NADREL_CONTEXT_EVENT_POINT_AFTER_STABILIZE:
      return getPointAfterStabilize(adapter, static_cast<video_stabilizer_point_map*>(payload),
                                    static_cast<int32_t*>(aux));
    case NADREL_CONTEXT_EVENT_BOUNDARY_RECT:
      return getBoundaryRect(adapter, static_cast<nadrel_VideoStabilizer_Rect*>(payload));
    case NADREL_CONTEXT_EVENT_LEVELING_ORIENTATION:
      if (!adapter.hasLeveling()) return NADREL_ERROR_UNSUPPORTED;
      return kEventLog.checked(
          nadrel_MovieStabilizer_getLevelingDeviceOrientation(engine, static_cast<uint32_t*>(payload)),
          "nadrel_MovieStabilizer_getLevelingDeviceOrientation(&thiz->stabilizer, (int*)payload)");
    case NADREL_CONTEXT_EVENT_MOTION_DATA:
      return kEventLog.checked(
          nadrel_MovieStabilizer_getInternalStatus(engine, static_cast<video_stabilizer_motion_data*>(payload)),
          "nadrel_MovieStabilizer_getInternalStatus(&thiz->stabilizer, p_status)");
    default:
      return NADREL_ERROR_UNSUPPORTED;
  }
}
