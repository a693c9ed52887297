// What the files of the GPU renderer share.
#pragma once

#include "gpu/gles_context.h"
#include "gpu/gles_program.h"
#include "gpu/glextex_renderer.h"
#include "motion/mvec8_real.h"

namespace nadrel {

enum GlBuffer { kQuadBuffer, kMeshPositionBuffer, kMeshSourceBuffer, kMeshIndexBuffer, kGlBufferCount };
enum GlProgram { kDefaultProgram, kParamsProgram, kCopyProgram, kIndexProgram, kGlProgramCount };
enum GlVertexArray { kQuadArray, kMeshArray, kGlVertexArrayCount };

/// Every vertex shader reads the clip-space position from the first attribute, and from the second the corner of the
/// unit square or the node's source.
enum GlAttribute : GLuint { kPositionAttribute, kSourceAttribute };

inline constexpr int32_t kNoFrameIndex = -1;

/// The private context and the GL objects in it. A name of 0 has not been made.
struct nad_GlextexRenderer_GlState {
  nad_Gles gles;
  GLuint buffers[kGlBufferCount];
  GLuint programs[kGlProgramCount];
  GLuint vertexArrays[kGlVertexArrayCount];
  GLuint sampler;
  GLint matricesLocation;      ///< In the default program.
  GLint frameIndexLocation;    ///< In the index program.
  nad_Mvec8Real inputMatrix;   ///< From input pixels to what the default program samples at.
  nad_Mvec8Real outputMatrix;  ///< From the unit square to output pixels.
  int32_t meshColumns;         ///< Of the mesh in the buffers; 0 while they hold none.
  int32_t meshRows;
  int32_t meshIndexCount;
  int32_t frameIndex;
  int32_t interpolationMode;
  int32_t outputWidth;
  int32_t outputHeight;
  uint32_t outputIsRenderbuffer;  ///< Else an external texture.
  GLuint framebuffer;
  GLuint outputRenderbuffer;
  GLuint outputTexture;
  GLuint inputTexture;
};

using GlState = nad_GlextexRenderer_GlState;

// All of these need the private context to be current.

/// Learns the driver's extensions and builds the four programs for an input of `width` x `height`.
NAD_NODISCARD nad_Result buildPrograms(GlState& state, nad_Heap2* heap, int32_t width, int32_t height,
                                       int32_t interpolationMode);

/// Tells `program`, which is in use, the size of the input texture.
NAD_NODISCARD nad_Result setTexelSize(GLuint program, int32_t width, int32_t height);

/// Brings the mesh buffers up to date with `grid`, writing only the source positions if nothing else has changed.
NAD_NODISCARD nad_Result uploadMesh(GlState& state, const nad_Renderer2_Params& grid);

}  // namespace nadrel
