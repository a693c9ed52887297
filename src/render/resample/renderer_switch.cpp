/*
 * Puts two renderers that share a union behind one set of calls. Setters only record values; init
 * destroys what was built, constructs the renderer for the chosen version and hands it the stored
 * settings it takes. From then on builtVersion, not version, tells which union member is alive,
 * and both frames and destruction go by it. Rectangles and zooms are turned into grids, so every
 * frame ends in processWithGrid.
 */
#include "render/resample/renderer_switch.h"

#include "render/resample/rect_grid.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

bool isKnown(int32_t version) { return version == kRendererVersionGrid || version == kRendererVersionPlanes; }

NAD_NODISCARD nad_Result buildGridRenderer(nad_RendererX& renderer) {
  NAD_TRY(nad_construct_Renderer2(&renderer.gridRenderer, renderer.heap));
  // Set once construction has succeeded but before the pool is handed over, so that if the next
  // step fails, a later init or destruct still releases the renderer.
  renderer.builtVersion = kRendererVersionGrid;
  return nad_Renderer2_initWithPel(&renderer.gridRenderer, renderer.pool);
}

// Replays the stored settings on a fresh renderer, all before nad_Renderer3_init runs. The first
// failure ends the sequence, with builtVersion already set for the cleanup.
NAD_NODISCARD nad_Result constructPlaneRenderer(nad_RendererX& renderer) {
  nad_Renderer3* inner = &renderer.planeRenderer;
  NAD_TRY(nad_construct_Renderer3(inner, renderer.heap));
  renderer.builtVersion = kRendererVersionPlanes;
  NAD_TRY(nad_Renderer3_setPel(inner, renderer.pool));
  NAD_TRY(nad_Renderer3_setInterpolationAlgorithm(inner, renderer.lumaAlgorithm, renderer.chromaAlgorithm));
  NAD_TRY(nad_Renderer3_setUVLocation(inner, renderer.uvLocationX, renderer.uvLocationY));
  return nad_Renderer3_setMargin(inner, renderer.marginX, renderer.marginY);
}

}  // namespace

// The version is an argument, so the size can be asked for before a renderer exists. The grid
// renderer's size depends on neither the dimensions nor the format.
uint32_t nad_RendererX_getBufferSize(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                                     int32_t format, int32_t version) {
  if (version == kRendererVersionPlanes)
    return nad_Renderer3_getBufferSize(srcWidth, srcHeight, dstWidth, dstHeight, format);
  return version == kRendererVersionGrid ? nad_Renderer2_getBufferSize() : kInvalidBufferSize;
}

nad_Result nad_construct_RendererX(nad_RendererX* renderer, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(renderer, heap));
  // isKnown rejects this value, so init fails until setVersion has been called with a known
  // version.
  renderer->version = kRendererVersionUnset;
  return NADREL_OK;
}

nad_Result nad_destruct_RendererX(nad_RendererX* renderer) {
  // Cleared before the inner destructor runs, so a second call does nothing, even if the first one
  // failed. The version and settings stay, which lets init call this and then build from them.
  const int32_t built = std::exchange(renderer->builtVersion, 0);
  if (built == kRendererVersionPlanes) return nad_destruct_Renderer3(&renderer->planeRenderer);
  return built == kRendererVersionGrid ? nad_destruct_Renderer2(&renderer->gridRenderer) : NADREL_OK;
}

nad_Result nad_RendererX_setPel(nad_RendererX* renderer, nad_Pel* pool) {
  renderer->pool = pool;
  return NADREL_OK;
}

nad_Result nad_RendererX_setVersion(nad_RendererX* renderer, int32_t version) {
  renderer->version = version;
  return NADREL_OK;
}

nad_Result nad_RendererX_setInterpolationAlgorithm(nad_RendererX* renderer, uint32_t luma, uint32_t chroma) {
  renderer->lumaAlgorithm = luma;
  renderer->chromaAlgorithm = chroma;
  return NADREL_OK;
}

nad_Result nad_RendererX_setUVLocation(nad_RendererX* renderer, double x, double y) {
  renderer->uvLocationX = x;
  renderer->uvLocationY = y;
  return NADREL_OK;
}

nad_Result nad_RendererX_setMargin(nad_RendererX* renderer, int32_t x, int32_t y) {
  renderer->marginX = x;
  renderer->marginY = y;
  return NADREL_OK;
}

nad_Result nad_RendererX_init(nad_RendererX* renderer, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                              int32_t dstHeight, int32_t format) {
  // Must come first, since the new renderer reuses the union's storage. It also means that an init
  // refused for its version leaves no renderer behind.
  NAD_TRY(nad_destruct_RendererX(renderer));
  if (!isKnown(renderer->version)) return NADREL_ERROR_STATE;
  // The grid renderer takes neither the sizes nor the format, and of the settings only the pool.
  if (renderer->version == kRendererVersionGrid) return buildGridRenderer(*renderer);

  NAD_TRY(constructPlaneRenderer(*renderer));
  return nad_Renderer3_init(&renderer->planeRenderer, srcWidth, srcHeight, dstWidth, dstHeight, format);
}

nad_Result nad_RendererX_processWithGrid(nad_RendererX* renderer, nad_Image* dst, const nad_Image* src,
                                         const nad_Renderer2_Params* grid) {
  // A version set after init changes nothing here until the next init: with 2 built and 3 set,
  // frames still go to the grid renderer.
  switch (renderer->builtVersion) {
    case kRendererVersionGrid:
      return nad_Renderer2_render(&renderer->gridRenderer, dst, src, grid);
    case kRendererVersionPlanes:
      return nad_Renderer3_processWithGrid(&renderer->planeRenderer, dst, src, grid);
    default:
      // Nothing is built. A known version means init is still due, which is an error; with an
      // unset or unknown one the frame is skipped and reported as OK.
      return isKnown(renderer->version) ? NADREL_ERROR_STATE : NADREL_OK;
  }
}

nad_Result nad_RendererX_processWithRect(nad_RendererX* renderer, nad_Image* dst, const nad_Image* src,
                                         const nad_Rect* rect) {
  // `rect` and `dst` are read before the state is checked, so they must be valid even when nothing
  // is built. The grid and its nodes last only for this call.
  const SingleCellGrid grid(*rect, *dst);
  return nad_RendererX_processWithGrid(renderer, dst, src, &grid);
}

nad_Result nad_RendererX_processWithZoomRatio(nad_RendererX* renderer, nad_Image* dst, const nad_Image* src,
                                              double zoom) {
  // Zoom 2 on a width of 1920 gives 61440 to 184320, that is pixels 480 to 1440.
  const nad_Rect rect = zoomedRect(src->width, src->height, zoom);
  return nad_RendererX_processWithRect(renderer, dst, src, &rect);
}

}  // namespace nadrel
