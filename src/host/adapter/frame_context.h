#pragma once

#include <optional>
#include <span>

#include "host/adapter/adapter_link.h"
#include "host/adapter/buffer_handle.h"
#include "host/adapter/node_array.h"
#include "nadrel/video_stabilizer_types.h"

/// The questions that a context passes on to the engine, each with what its payload points to.
enum video_stabilizer_context_event : int32_t {
  NADREL_CONTEXT_EVENT_RECOMMENDED_EXPOSURE = 0,   ///< An int64_t.
  NADREL_CONTEXT_EVENT_POINT_AFTER_STABILIZE = 1,  ///< A video_stabilizer_point_map; `aux` is an int32_t "is inside".
  NADREL_CONTEXT_EVENT_BOUNDARY_RECT = 2,          ///< A nadrel_VideoStabilizer_Rect.
  NADREL_CONTEXT_EVENT_LEVELING_ORIENTATION = 3,   ///< An int32_t.
  NADREL_CONTEXT_EVENT_MOTION_DATA = 4,            ///< A nadrel_VideoStabilizer_MotionData.
};

struct video_stabilizer_point_map {
  nadrel_VideoStabilizer_Point src, dst;
};

/// What the host's contexts point to. It is not locked: from process until its frame is finished it is the channel's.
struct _video_stabilizer_context {
  struct Transform {
    nadrel_VideoStabilizer_Point origin;
    int32_t defined_width, defined_height;
    nadrel_VideoStabilizer_Matrix3x3 matrix;
  };

  // From the host.
  void* user = nullptr;
  std::optional<Transform> transform;
  std::optional<nadrel_VideoStabilizer_Rect> applied_crop;
  std::optional<nadrel_VideoStabilizer_Rect> valid_input_rect;

  // From the channel.
  uint64_t channel_serial = 0;  ///< Of the channel that it was last handed to.
  nad_Result fail_code = NADREL_OK;
  _video_stabilizer_buffer* input = nullptr;
  _video_stabilizer_buffer* output = nullptr;
  nadrel_MovieStabilizer_RenderingGrid grid{};  ///< Over the channel's nodes or over `own_nodes`.
  nadrel::NodeArray own_nodes;
  nadrel::AdapterLink::Reference grid_owner;  ///< Of the channel's nodes, while they are there; else empty.

  // From the adapter, which also fills the nodes.
  bool matrices_valid = false;
  nadrel_VideoStabilizer_Matrix3x3 alignment_matrix{};
  nadrel_VideoStabilizer_Matrix3x3 stable_matrix{};
  nadrel::AdapterLink::Reference event_owner;  ///< Of the adapter that finished the frame.
  nad_Result (*event_function)(int32_t code, void* payload, void* aux, void* owner) = nullptr;

  /// Forgets what any other channel has left here: that one's nodes and engine may be gone.
  void handTo(uint64_t channelSerial) {
    if (channel_serial == channelSerial) return;
    *this = {.user = user,
             .transform = transform,
             .applied_crop = applied_crop,
             .valid_input_rect = valid_input_rect,
             .channel_serial = channelSerial};
  }

  /// Uses nodes that stay the channel's for as long as `owner` links to them.
  void shareGrid(const nadrel::NodeArray& shared, nadrel::AdapterLink::Reference owner) {
    own_nodes = {};
    grid = shared.grid();
    grid_owner = std::move(owner);
  }

  /// Uses new nodes of its own; none if memory runs out.
  NAD_NODISCARD nad_Result allocateGrid(int32_t across, int32_t down) {
    const nad_Result result = own_nodes.allocate(across, down);
    grid = own_nodes.grid();
    grid_owner = {};
    return result;
  }

  std::span<const nadrel_VideoStabilizer_Point> nodes() const {
    return {grid.points, static_cast<size_t>(grid.nx) * grid.ny};
  }
};
