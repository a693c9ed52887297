// The grid nodes that a channel lends to all of its contexts.
#pragma once

#include "host/adapter/frame_context.h"
#include "runtime/base.h"

namespace nadrel {

/// Contexts read the nodes only while they are there: new nodes or released ones cut the link that the contexts hold,
/// and a context's grid then answers NADREL_ERROR_STATE instead of reading freed memory.
class SharedNodes {
 public:
  SharedNodes() = default;
  SharedNodes(const SharedNodes&) = delete;
  SharedNodes& operator=(const SharedNodes&) = delete;
  ~SharedNodes() { release(); }

  /// Replaces the nodes by zeroed ones. On NADREL_ERROR_MALLOC none are left.
  NAD_NODISCARD nad_Result allocate(int32_t across, int32_t down) {
    release();
    AdapterLink::Reference link = AdapterLink::create(this);
    if (!link) return NADREL_ERROR_MALLOC;
    NAD_TRY(nodes_.allocate(across, down));
    link_ = std::move(link);
    return NADREL_OK;
  }

  /// Waits for a context that is reading the nodes.
  void release() {
    link_.cut();
    link_ = {};
    nodes_ = {};
  }

  nadrel_MovieStabilizer_RenderingGrid grid() const { return nodes_.grid(); }

  void lendTo(_video_stabilizer_context& context) const { context.shareGrid(nodes_, link_); }

 private:
  NodeArray nodes_;
  AdapterLink::Reference link_;  ///< Empty while there are no nodes.
};

}  // namespace nadrel
