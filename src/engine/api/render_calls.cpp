// Rendering along a grid or a matrix that the caller hands back.

#include "engine/api/call_checks.h"
#include "engine/api/caller_geometry.h"
#include "engine/api/frame_step.h"
#include "engine/api/matrix_renderer.h"
#include "image/descriptor/image_interface.h"

namespace nadrel {
namespace {

// Holds references only, so a job must not outlive the caller's records. The calls below build it
// as a temporary that lasts until renderAlongGrid returns.
struct GridRendering {
  const nadrel_MovieStabilizer_RenderingGrid& grid;
  // Nodes to skip at each edge of the caller's grid before the ones that match the core's.
  int32_t margin;
  const nadrel_ImageDataEx& destination;
  const nadrel_ImageDataEx& source;
};

// Checks a job without changing anything. Idle mode skips the checks on the core and the grid,
// since nothing is drawn then, but sizes and lite mode are still checked.
NAD_NODISCARD nad_Result checkRendering(const EngineState& state, const GridRendering& job, const char* caller) {
  if (!state.setup.isIdleMode()) {
    // Must come before the next line, which dereferences the core's readGrid.
    if (!state.coreIsRunning()) return NADREL_ERROR_STATE;
    if (!job.grid.points || !matchesGrid(job.grid, *state.core.readGrid, job.margin)) return NADREL_ERROR_PARAM;
  }
  // With separate matrices the destination has to be as large as the input, otherwise as large as
  // the configured output.
  const FrameSize output = state.setup.hasSeparateMatrices() ? state.setup.input : state.settings.output;
  if (!hasSize(job.source, state.setup.input) || !hasSize(job.destination, output)) return NADREL_ERROR_PARAM;
  if (state.settings.liteMode) {
    NAD_ENGINE_ERROR_IN(caller, "Don't call %s() on lite-mode", caller);
    return NADREL_ERROR_STATE;
  }
  return NADREL_OK;
}

/// `toInput` turns a node of the caller's grid into a position in the input.
template <typename ToInput>
NAD_NODISCARD nad_Result renderAlongGrid(EngineState& state, const GridRendering& job, const char* caller,
                                         ToInput toInput) {
  NAD_TRY(checkRendering(state, job, caller));
  // An idle engine reports success for a valid job and leaves the destination as it was.
  if (state.setup.isIdleMode()) return NADREL_OK;

  state.family = CallFamily::kStabilize;
  nad_Image source, destination;
  // Both views are made before any node is written, so an image record that viewOf refuses leaves
  // the core's grid as it was.
  NAD_TRY(viewOf(source, &job.source, state.setup.format));
  NAD_TRY(viewOf(destination, &job.destination, state.setup.format));

  // This is the core's own grid, overwritten in place, which the render call at the end then draws
  // along.
  nad_Renderer2_Params& grid = *state.core.readGrid;
  // Runs to cellsDown() inclusive, because a grid has one more row of nodes than of cells. The
  // same goes for the columns.
  for (int32_t row = 0; row <= grid.cellsDown(); ++row) {
    // Skips the margin's rows, then its columns. With nx = 11 and a margin of 1, row 0 starts at
    // point 1 * 11 + 1 = 12 and row 2 at 3 * 11 + 1 = 34.
    const nadrel_MovieStabilizer_Point* given = job.grid.points + (row + job.margin) * job.grid.nx + job.margin;
    for (int32_t column = 0; column <= grid.cellsAcross(); ++column) {
      setNodeSource(grid, grid.nodeIndex(column, row), toInput({given[column].x, given[column].y}));
    }
  }
  return nad_MovieStab6_render(&state.core, &destination, &source);
}

// Draws by one matrix without touching the core's grid. Of the engine's state it reads just the
// pixel format, so sizes are judged by the image records alone.
NAD_NODISCARD nad_Result renderAlongMatrix(const EngineState& state, const nad_Mvec8Real& warp,
                                           const nadrel_ImageDataEx* destinationRecord,
                                           const nadrel_ImageDataEx* sourceRecord) {
  const int32_t format = state.setup.format;
  nad_Image source, destination;
  NAD_TRY(viewOf(source, sourceRecord, format));
  NAD_TRY(viewOf(destination, destinationRecord, format));
  // An odd width has a last column of chroma too.
  if (!nad_IF_isAvailableImageEx(sourceRecord, format) || !nad_IF_isAvailableImageEx(destinationRecord, format)) {
    return NADREL_ERROR_PARAM;
  }
  return renderByMatrix(destination, source, warp);
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

nad_Result nadrel_MovieStabilizer_render(nadrel_MovieStabilizer* stabilizer,
                                         const nadrel_MovieStabilizer_RenderingGrid* grid,
                                         const nadrel_ImageDataEx* destination, const nadrel_ImageDataEx* source) {
  NAD_TRY(checkCall(stabilizer, grid, destination, source));
  return renderAlongGrid(*stabilizer->state, {*grid, 0, *destination, *source}, __func__,
                         [](Point2d node) { return node; });
}

// Takes a grid laid out for a picture of width by height. Each node is first converted to the
// input's geometry and then shifted, so the offset is in input pixels.
nad_Result nadrel_MovieStabilizer_renderByConvertedGrid(nadrel_MovieStabilizer* stabilizer,
                                                        const nadrel_MovieStabilizer_RenderingGrid* grid,
                                                        const nadrel_ImageDataEx* destination,
                                                        const nadrel_ImageDataEx* source, double offsetX,
                                                        double offsetY, int32_t margin, int32_t width, int32_t height) {
  if (margin < 0 || width < 1 || height < 1) return NADREL_ERROR_PARAM;
  NAD_TRY(checkCall(stabilizer, grid, destination, source));
  // A negative margin is a wrong parameter, while one above 1 is unsupported, and that is reported
  // only once the other arguments have passed.
  if (margin > 1) return NADREL_ERROR_UNSUPPORTED;

  const CallerGeometry geometry = {stabilizer->state->setup.input, {width, height}};
  return renderAlongGrid(*stabilizer->state, {*grid, margin, *destination, *source}, __func__, [&](Point2d node) {
    return geometry.toInput(node) + Point2d{offsetX, offsetY};
  });
}

nad_Result nadrel_MovieStabilizer_renderByMatrix3x3(nadrel_MovieStabilizer* stabilizer,
                                                    const nadrel_MovieStabilizer_Matrix3x3 matrix,
                                                    const nadrel_ImageDataEx* destination,
                                                    const nadrel_ImageDataEx* source) {
  NAD_TRY(checkCall(stabilizer, matrix, destination, source));
  return renderAlongMatrix(*stabilizer->state, toMvec(matrixFrom(matrix)), destination, source);
}

// The matrix counterpart of the converted grid call, with the offset again in input pixels.
nad_Result nadrel_MovieStabilizer_renderByConvertedMatrix3x3(nadrel_MovieStabilizer* stabilizer,
                                                             const nadrel_MovieStabilizer_Matrix3x3 matrix,
                                                             const nadrel_ImageDataEx* destination,
                                                             const nadrel_ImageDataEx* source, double offsetX,
                                                             double offsetY, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return NADREL_ERROR_PARAM;
  NAD_TRY(checkCall(stabilizer, matrix, destination, source));
  const EngineState& state = *stabilizer->state;
  // One CallerGeometry, built from the input size, converts the whole matrix, so input and output
  // must be equally large.
  if (state.setup.input != state.settings.output) return NADREL_ERROR_UNSUPPORTED;

  const CallerGeometry geometry = {state.setup.input, {width, height}};
  // The grid call adds its offset after the conversion to input, but here it goes into the matrix
  // before that conversion. It therefore has to be brought into the caller's units first.
  const Point2d offset = geometry.toCaller(Point2d{offsetX, offsetY});
  return renderAlongMatrix(state, geometry.toInput(withOrigin(toMvec(matrixFrom(matrix)), -offset)), destination,
                           source);
}
