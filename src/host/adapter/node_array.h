#pragma once

#include <algorithm>
#include <memory>
#include <new>

#include "nadrel/movie_stabilizer_types.h"
#include "nadrel/result.h"

namespace nadrel {

/// Owns the nodes of a warp grid. Its counts are always those of its memory.
class NodeArray {
 public:
  /// Replaces the nodes by zeroed ones. On NADREL_ERROR_MALLOC none are left.
  NAD_NODISCARD nad_Result allocate(int32_t across, int32_t down) {
    *this = {};
    across = std::max(across, 0);
    down = std::max(down, 0);
    nodes_.reset(new (std::nothrow) nadrel_MovieStabilizer_Point[static_cast<size_t>(across) * down]());
    if (!nodes_) return NADREL_ERROR_MALLOC;
    across_ = across;
    down_ = down;
    return NADREL_OK;
  }

  nadrel_MovieStabilizer_RenderingGrid grid() const { return {across_, down_, {nodes_.get()}}; }

 private:
  int32_t across_ = 0;
  int32_t down_ = 0;
  std::unique_ptr<nadrel_MovieStabilizer_Point[]> nodes_;
};

}  // namespace nadrel
