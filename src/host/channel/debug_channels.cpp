// The copy and dummy channels, which a system property puts in place of stabilisation. Both work on the caller's thread
// and delay nothing.

#include "host/channel/channel_kind.h"
#include "host/channel/pulls.h"
#include "host/channel/shared_nodes.h"
#include "host/util/log.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

/// What the two have in common: in grid mode they report a grid that warps nothing.
class DebugChannel : public _video_stabilizer {
 public:
  explicit DebugChannel(void* owner) : owner_{owner} {}

  NAD_NODISCARD nad_Result setParams(const video_stabilizer_rtParams*) { return NADREL_OK; }

 protected:
  // Both init methods call this first, since the table has to be in owner_ before anything is
  // acquired through it. Grid mode sets both flags, because it is also a mode other than CPU.
  void remember(const video_stabilizer_initParams& params, const video_stabilizer_vtbl& vtbl) {
    owner_.vtbl = vtbl;
    usesSensors_ = params.mode != NADREL_VIDEO_STABILIZER_MODE_CPU;
    reportsGrid_ = params.mode == NADREL_VIDEO_STABILIZER_MODE_GRID;
    width_ = params.width;
    height_ = params.height;
  }

  // Spreads the nodes evenly from corner to corner, so that each point maps to itself. With width
  // 1920 and nx 17 the step is 1920 / 16 = 120, and column 16 lands on 1920. The loops take their
  // bounds from the grid that nodes_ returns, not from across_ and down_.
  NAD_NODISCARD nad_Result makeIdentityGrid() {
    if (!reportsGrid_) return NADREL_OK;
    NAD_TRY(nodes_.allocate(across_, down_));
    const nadrel_MovieStabilizer_RenderingGrid grid = nodes_.grid();
    // With a single node across, nx - 1 is 0; the lower bound of 1 avoids dividing by zero, and
    // the one node stays at 0.
    const float stepAcross = static_cast<float>(width_) / static_cast<float>(std::max(grid.nx - 1, 1));
    const float stepDown = static_cast<float>(height_) / static_cast<float>(std::max(grid.ny - 1, 1));
    for (int32_t row = 0; row < grid.ny; ++row) {
      for (int32_t column = 0; column < grid.nx; ++column) {
        grid.points[row * grid.nx + column] = {stepAcross * static_cast<float>(column),
                                               stepDown * static_cast<float>(row)};
      }
    }
    return NADREL_OK;
  }

  /// Remembers whether frames can be taken from now on.
  NAD_NODISCARD nad_Result laidOut(nad_Result result) {
    // A failed layout also clears the flag of an earlier start, so process answers
    // NADREL_ERROR_STATE until a later start succeeds.
    isStarted_ = result == NADREL_OK;
    return result;
  }

  void reportGrid(_video_stabilizer_context& context) const {
    context.fail_code = NADREL_OK;
    nodes_.lendTo(context);
  }

  ChannelOwner owner_;
  SensorPull sensors_;
  bool usesSensors_ = false;
  bool reportsGrid_ = false;
  int32_t across_ = 0;  ///< The node counts for the next start.
  int32_t down_ = 0;
  /// A start succeeded and left the grid that the frames need; a start that the engine refuses changes nothing.
  bool isStarted_ = false;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  SharedNodes nodes_;
};

// Passes frames through the engine adapter, with the dump mask replaced by kDumpInput. The adapter
// is set up in init and released in finalize.
class CopyChannel : public DebugChannel {
 public:
  using DebugChannel::DebugChannel;

  nad_Result init(const video_stabilizer_initParams* params, const video_stabilizer_vtbl* vtbl) {
    remember(*params, *vtbl);
    auto debug = owner_.acquired<video_stabilizer_debug_params>(kAcquireDebugParams);
    // Overrides just the mask; the other debug parameters stay as acquired from the owner.
    debug.dump_mask = kDumpInput;
    const nad_Result result = video_stabilizer_internal_init(&adapter_, params, &debug);
    if (result != NADREL_OK) NAD_HOST_ERROR(kGeneralTag, "video_stabilizer_internal_init failed [%x]", result);
    return result;
  }

  NAD_NODISCARD nad_Result estimate(int32_t lensIndex, const video_stabilizer_estParams* lens) {
    // In CPU mode the lens is never read, so a null pointer does no harm there.
    return usesSensors_ ? sensors_.registerLens(adapter_, lensIndex, *lens) : NADREL_OK;
  }

  NAD_NODISCARD nad_Result setGridNum(int32_t /*isGridZoom*/, int32_t across, int32_t down) {
    across_ = across;
    down_ = down;
    return video_stabilizer_internal_set_grid_num(&adapter_, 0, across, down);
  }

  NAD_NODISCARD nad_Result start() {
    NAD_TRY(video_stabilizer_internal_start(&adapter_, NADREL_VIDEO_STABILIZER_SENSOR_MODE_NORMAL));
    NAD_HOST_TRACE(kGeneralTag, "%s grid_transform_enable %d channel->x_grid_num %d channel->y_grid_num = %d ",
                   "copy_channel_start", reportsGrid_, across_, down_);
    // Reached only after the adapter has started, so the grid is laid out anew with the counts
    // last given to setGridNum.
    return laidOut(makeIdentityGrid());
  }

  NAD_NODISCARD nad_Result process(_video_stabilizer_buffer* source, _video_stabilizer_buffer* destination,
                                   const _video_stabilizer_metadata* metadata, _video_stabilizer_context* context) {
    if (!isStarted_) return NADREL_ERROR_STATE;
    if (metadata && usesSensors_) {
      // A frame whose metadata the adapter refuses is still processed; the failure is logged and
      // the sensor feed is skipped for that frame.
      if (const nad_Result result = video_stabilizer_internal_add_metadata(&adapter_, metadata); result != NADREL_OK) {
        NAD_HOST_ERROR(kGeneralTag, "video_stabilizer_internal_add_metadata failed [%x]", result);
      } else {
        sensors_.feed(owner_, *metadata, adapter_);
      }
    }
    NAD_TRY(video_stabilizer_internal_process(&adapter_, destination, source, source, context));
    // The grid is written after the adapter has succeeded with the frame; on failure the context
    // gets no grid from here.
    if (context && reportsGrid_) reportGrid(*context);
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result finalize() { return video_stabilizer_internal_uninit(&adapter_); }

 private:
  video_stabilizer_internal adapter_;
};

// Answers every call without an engine adapter and leaves both buffers of a frame untouched. What
// it does per frame is drain sensor data and fill in the context.
class DummyChannel : public DebugChannel {
 public:
  using DebugChannel::DebugChannel;

  nad_Result init(const video_stabilizer_initParams* params, const video_stabilizer_vtbl* vtbl) {
    remember(*params, *vtbl);
    reportsMatrices_ = (params->option & NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX) != 0;
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result estimate(int32_t /*lensIndex*/, const video_stabilizer_estParams*) { return NADREL_OK; }

  NAD_NODISCARD nad_Result setGridNum(int32_t /*isGridZoom*/, int32_t across, int32_t down) {
    across_ = across;
    down_ = down;
    // Asking for a grid is enough here: the next start lays one out even if the mode given to init
    // was not grid mode.
    reportsGrid_ = true;
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result start() { return laidOut(makeIdentityGrid()); }

  NAD_NODISCARD nad_Result process(_video_stabilizer_buffer*, _video_stabilizer_buffer*,
                                   const _video_stabilizer_metadata* metadata, _video_stabilizer_context* context) {
    if (!isStarted_) return NADREL_ERROR_STATE;
    if (metadata && usesSensors_) {
      // The two bounds lie kFrameTime apart: a timestamp of 1'000'000'000 gives 1'000'000'000 and
      // 1'033'000'000.
      sensors_.drain(owner_, metadata->lens_id, {metadata->timestamp, wrappingAdd(metadata->timestamp, kFrameTime)});
    }
    if (!context || !reportsGrid_) return NADREL_OK;
    reportGrid(*context);
    // The option alone is not enough: without a reported grid, process has already returned. Both
    // matrices become the 3x3 identity, which reads the same by rows or by columns.
    if (reportsMatrices_) {
      context->alignment_matrix = context->stable_matrix = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
      context->matrices_valid = true;
    }
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result finalize() { return NADREL_OK; }

 private:
  static constexpr int64_t kFrameTime = 33'000'000;

  bool reportsMatrices_ = false;
};

}  // namespace
}  // namespace nadrel

// CopyChannel has no setGridRect, so createChannel leaves that slot of the table unfilled. Release
// the channel through its destroy slot, which deletes it as the type it was created with.
_video_stabilizer* video_stabilizer_copy_channel_create(void* owner) {
  return nadrel::createChannel<nadrel::CopyChannel>(owner);
}

_video_stabilizer* video_stabilizer_dummy_channel_create(void* owner) {
  return nadrel::createChannel<nadrel::DummyChannel>(owner);
}
