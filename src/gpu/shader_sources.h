// The texts of the GPU renderer's shaders, embedded from shaders/. They start without a version line: the renderer
// puts a header before each that also defines INTERP_MODE and TESS_LEVEL.
#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

/// Copies a text with its terminating zero into `buffer` if that is given and `capacity` is enough, and stores that
/// many bytes in `size` if that is given. Always succeeds, and takes nothing from the heap.
using ShaderProvider = nad_Result(nad_Heap2* heap, int32_t capacity, char* buffer, uint32_t* size);

/// Warps by one homography.
NAD_EXPORT ShaderProvider nad_GlextexRendererDefault_vert, nad_GlextexRendererDefault_frag;
/// Warps along a grid.
NAD_EXPORT ShaderProvider nad_GlextexRendererParams_vert, nad_GlextexRendererParams_frag;
/// Copies.
NAD_EXPORT ShaderProvider nad_GlextexRendererCopy_vert, nad_GlextexRendererCopy_frag;
/// Stamps the frame index.
NAD_EXPORT ShaderProvider nad_GlextexRendererIndex_vert, nad_GlextexRendererIndex_frag;

/// Tessellation stages for the two warps. The renderer builds no program with them.
NAD_EXPORT ShaderProvider nad_GlextexRendererDefault_tesc, nad_GlextexRendererDefault_tese;
NAD_EXPORT ShaderProvider nad_GlextexRendererParams_tesc, nad_GlextexRendererParams_tese;

}  // namespace nadrel
