/*
 * Keeps the GL buffers of a warp mesh in step with a grid: clip positions, source coordinates and
 * strip indices. uploadMesh rebuilds all three when the number of nodes across or down changes,
 * rewrites positions only when they differ, and writes the sources on each successful upload. The
 * node counts in GlState record which mesh the buffers hold, and they are 0 while a rebuild is
 * under way.
 */
#include <limits>

#include "gpu/glextex_state.h"
#include "render/grid/warp_grid.h"

namespace nadrel {
namespace {

struct Vertex {
  GLfloat x;
  GLfloat y;
  bool operator==(const Vertex&) const = default;
};

/// Ends one triangle strip and begins the next, so no node can have this index.
constexpr GLushort kRestartIndex = std::numeric_limits<GLushort>::max();

/// Invalidating spares the driver from keeping, or waiting for, the old contents.
constexpr GLbitfield kOverwrite = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;

/// A GL buffer of `count` elements.
template <typename Element>
struct TypedBuffer {
  GLenum target;
  GLuint name;
  int32_t count;

  // Widens before multiplying, so the product is computed as GLsizeiptr and not as int32_t.
  GLsizeiptr bytes() const { return count * GLsizeiptr{sizeof(Element)}; }

  nad_Result allocate(GLenum usage) const {
    gl().glBindBuffer(target, name);
    gl().glBufferData(target, bytes(), nullptr, usage);
    gl().glBindBuffer(target, 0);
    return nad_Gles_glCheckErrors();
  }

  /// Calls `use` with the address of the elements.
  template <typename Use>
  NAD_NODISCARD nad_Result map(GLbitfield access, Use use) const {
    // Unmapping is skipped if mapping failed. glUnmapBuffer answers false when the contents were
    // lost while mapped, so that counts as a failure too.
    gl().glBindBuffer(target, name);
    auto* elements = static_cast<Element*>(gl().glMapBufferRange(target, 0, bytes(), access));
    if (elements) use(elements);
    const bool intact = elements && gl().glUnmapBuffer(target);
    gl().glBindBuffer(target, 0);
    return checkGl(intact);
  }
};

TypedBuffer<Vertex> nodeBuffer(const GlState& state, GlBuffer buffer, const nad_Renderer2_Params& grid) {
  return {GL_ARRAY_BUFFER, state.buffers[buffer], grid.nodeCount()};
}

// Needs at least one cell and a non-empty area, which clipPosition divides by. At most 65535 nodes
// keep the highest index at 65534, below the restart index; 256 by 256 nodes are one too many. The
// product is taken in 64 bits so that it cannot wrap.
bool isDrawable(const nad_Renderer2_Params& grid) {
  return grid.nodesAcross >= 2 && grid.nodesDown >= 2 && uint64_t{grid.nodesAcross} * grid.nodesDown <= kRestartIndex &&
         !grid.area.isEmpty();
}

// Maps a pixel to its centre in clip space, where the area spans -1 to 1. In an area 4 wide,
// column 0 lands at 1/4 - 1 = -0.75 and column 3 at 7/4 - 1 = 0.75.
Vertex clipPosition(const nad_Renderer2_Params& grid, int32_t node) {
  return {static_cast<GLfloat>((2 * grid.dstX[node] + 1) / grid.area.width() - 1),
          static_cast<GLfloat>((2 * grid.dstY[node] + 1) / grid.area.height() - 1)};
}

/// Compares with the buffer itself, so that the renderer's heap need not hold a copy of the grid.
bool positionsAreCurrent(const GlState& state, const nad_Renderer2_Params& grid) {
  // Stops at the first node that differs. Exact comparison works because the held values came from
  // the same clipPosition. A failed mapping also counts as not current, so the positions are then
  // written again.
  int32_t node = 0;
  const nad_Result result = nodeBuffer(state, kMeshPositionBuffer, grid).map(GL_MAP_READ_BIT, [&](const Vertex* held) {
    while (node < grid.nodeCount() && held[node] == clipPosition(grid, node)) ++node;
  });
  return result == NADREL_OK && node == grid.nodeCount();
}

NAD_NODISCARD nad_Result writePositions(const GlState& state, const nad_Renderer2_Params& grid) {
  return nodeBuffer(state, kMeshPositionBuffer, grid).map(kOverwrite, [&](Vertex* positions) {
    for (int32_t node = 0; node < grid.nodeCount(); ++node) positions[node] = clipPosition(grid, node);
  });
}

NAD_NODISCARD nad_Result writeSources(const GlState& state, const nad_Renderer2_Params& grid) {
  return nodeBuffer(state, kMeshSourceBuffer, grid).map(kOverwrite, [&](Vertex* sources) {
    for (int32_t node = 0; node < grid.nodeCount(); ++node) {
      sources[node] = {static_cast<GLfloat>(grid.srcX[node]), static_cast<GLfloat>(grid.srcY[node])};
    }
  });
}

/// One triangle strip for each row of cells.
void writeStrips(const nad_Renderer2_Params& grid, GLushort* indices) {
  for (int32_t row = 0; row < grid.cellsDown(); ++row) {
    for (int32_t column = 0; column <= grid.cellsAcross(); ++column) {
      *indices++ = static_cast<GLushort>(grid.nodeIndex(column, row));
      *indices++ = static_cast<GLushort>(grid.nodeIndex(column, row + 1));
    }
    *indices++ = kRestartIndex;
  }
}

NAD_NODISCARD nad_Result rebuildMesh(GlState& state, const nad_Renderer2_Params& grid) {
  const auto columns = static_cast<int32_t>(grid.nodesAcross);
  // Each row of cells takes two indices per column of nodes plus the restart index. A grid of 3 by
  // 3 nodes has 2 rows, so 2 * (2 * 3 + 1) = 14 indices, exactly what writeStrips writes.
  const TypedBuffer<GLushort> indices = {GL_ELEMENT_ARRAY_BUFFER, state.buffers[kMeshIndexBuffer],
                                         grid.cellsDown() * (2 * columns + 1)};

  // Half-built buffers must not pass for any mesh.
  state.meshColumns = state.meshRows = 0;
  NAD_TRY(nodeBuffer(state, kMeshPositionBuffer, grid).allocate(GL_STATIC_DRAW));
  NAD_TRY(writePositions(state, grid));
  // Only allocated here; uploadMesh fills it right after the rebuild.
  NAD_TRY(nodeBuffer(state, kMeshSourceBuffer, grid).allocate(GL_DYNAMIC_DRAW));
  NAD_TRY(indices.allocate(GL_STATIC_DRAW));
  NAD_TRY(indices.map(kOverwrite, [&](GLushort* mapped) { writeStrips(grid, mapped); }));

  // Recorded last. After a failure the counts stay 0, which matches no drawable grid, so the next
  // upload rebuilds.
  state.meshColumns = columns;
  state.meshRows = static_cast<int32_t>(grid.nodesDown);
  state.meshIndexCount = indices.count;
  return NADREL_OK;
}

}  // namespace

nad_Result uploadMesh(GlState& state, const nad_Renderer2_Params& grid) {
  if (!isDrawable(grid)) return NADREL_ERROR_GENERAL;

  if (!std::cmp_equal(state.meshColumns, grid.nodesAcross) || !std::cmp_equal(state.meshRows, grid.nodesDown)) {
    NAD_TRY(rebuildMesh(state, grid));
  } else if (!positionsAreCurrent(state, grid)) {
    NAD_TRY(writePositions(state, grid));
  }
  return writeSources(state, grid);
}

}  // namespace nadrel
