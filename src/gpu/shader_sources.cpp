/*
 * Embeds the shader texts when the program is built and hands each out through a function of the
 * ShaderProvider type, all of which end in one copying helper. The two warps share their control,
 * evaluation and fragment texts and differ only in the vertex text, while the copy and the index
 * stamp share the quad's vertex text.
 */
#include "gpu/shader_sources.h"

#include <algorithm>
#include <span>

namespace nadrel {
namespace {

constexpr char kQuadVertex[] = {
#include "shaders/quad.vert.inc"
};
constexpr char kHomographyVertex[] = {
#include "shaders/homography.vert.inc"
};
constexpr char kMeshVertex[] = {
#include "shaders/mesh.vert.inc"
};
constexpr char kWarpControl[] = {
#include "shaders/warp.tesc.inc"
};
constexpr char kWarpEvaluation[] = {
#include "shaders/warp.tese.inc"
};
constexpr char kWarpFragment[] = {
#include "shaders/warp.frag.inc"
};
constexpr char kCopyFragment[] = {
#include "shaders/copy.frag.inc"
};
constexpr char kIndexFragment[] = {
#include "shaders/index.frag.inc"
};

NAD_NODISCARD nad_Result provide(std::span<const char> text, int32_t capacity, char* buffer, uint32_t* size) {
  // The length counts the terminating zero, so a text of 4 characters needs a capacity of 5. With
  // less, nothing is copied but the size is still stored and the result is still NADREL_OK, so a
  // caller has to compare the two.
  if (buffer && capacity >= std::ssize(text)) std::copy(text.begin(), text.end(), buffer);
  if (size) *size = static_cast<uint32_t>(text.size());
  return NADREL_OK;
}

}  // namespace

#define NAD_SHADER_PROVIDER(name, text)                                                       \
  NAD_NODISCARD nad_Result name(nad_Heap2*, int32_t capacity, char* buffer, uint32_t* size) { \
    return provide(text, capacity, buffer, size);                                             \
  }

NAD_SHADER_PROVIDER(nad_GlextexRendererDefault_vert, kHomographyVertex)
NAD_SHADER_PROVIDER(nad_GlextexRendererDefault_tesc, kWarpControl)
NAD_SHADER_PROVIDER(nad_GlextexRendererDefault_tese, kWarpEvaluation)
NAD_SHADER_PROVIDER(nad_GlextexRendererDefault_frag, kWarpFragment)
NAD_SHADER_PROVIDER(nad_GlextexRendererParams_vert, kMeshVertex)
NAD_SHADER_PROVIDER(nad_GlextexRendererParams_tesc, kWarpControl)
NAD_SHADER_PROVIDER(nad_GlextexRendererParams_tese, kWarpEvaluation)
NAD_SHADER_PROVIDER(nad_GlextexRendererParams_frag, kWarpFragment)
NAD_SHADER_PROVIDER(nad_GlextexRendererCopy_vert, kQuadVertex)
NAD_SHADER_PROVIDER(nad_GlextexRendererCopy_frag, kCopyFragment)
NAD_SHADER_PROVIDER(nad_GlextexRendererIndex_vert, kQuadVertex)
NAD_SHADER_PROVIDER(nad_GlextexRendererIndex_frag, kIndexFragment)

}  // namespace nadrel
