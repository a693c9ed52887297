// What the caller can ask about the warp of the delayed frame.

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "engine/api/call_checks.h"
#include "engine/api/caller_geometry.h"
#include "engine/api/frame_step.h"
#include "engine/core/core_queries.h"
#include "engine/core/core_settings.h"
#include "engine/core/grid_geometry.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

using CallerGrid = nadrel_MovieStabilizer_RenderingGrid;
using CallerPoint = nadrel_MovieStabilizer_Point;

/// A matrix that is not finite is no answer: NADREL_ERROR_GENERAL.
NAD_NODISCARD nad_Result requireFinite(const nad_Mvec8Real& matrix) {
  return std::ranges::all_of(matrix.m, [](double element) { return std::isfinite(element); }) ? NADREL_OK
                                                                                              : NADREL_ERROR_GENERAL;
}

/// The separate stabilisation matrix takes a search, and a frame's queries need it several times.
NAD_NODISCARD nad_Result stabilizationMatrixOf(EngineState& state, nad_Mvec8Real& matrix) {
  // The first query that needs the matrix runs the search and keeps the result in the state; later
  // ones only copy it. A failed search stores nothing, so the next query tries again.
  if (!state.stabilizationMatrix) {
    NAD_TRY(nad_MovieStab6_SeparateApi_getStabilizationMvec8Real(&state.core, &matrix));
    state.stabilizationMatrix = matrix;
  }
  matrix = *state.stabilizationMatrix;
  return NADREL_OK;
}

/// With separate matrices the grid is not delayed.
NAD_NODISCARD nad_Result requireSourceGrid(const EngineState& state, const char* caller) {
  // A grid is needed in either case; only the wait for the delay to fill depends on the setup.
  NAD_TRY(requireGrid(state, caller));
  return state.setup.hasSeparateMatrices() ? NADREL_OK : requireFilledDelay(state, caller);
}

enum class SeparateMatrix { kAlignment, kStabilization };

/// The caller's own image: where its origin lies in the input, and its size.
struct Conversion {
  Point2d offset;
  FrameSize size;
};

// The common path of the four matrix queries: check, fetch, test for finite elements, convert if
// asked, normalize, copy out. `elements` is written only in the last step, so a failing call
// leaves the caller's matrix untouched.
NAD_NODISCARD nad_Result reportSeparateMatrix(nadrel_MovieStabilizer* stabilizer, SeparateMatrix which,
                                              const std::optional<Conversion>& conversion, double* elements,
                                              const char* caller) {
  // Tested ahead of the handle, so an empty target size gives NADREL_ERROR_PARAM whatever state
  // the engine is in.
  if (conversion && conversion->size.isEmpty()) return NADREL_ERROR_PARAM;
  NAD_TRY(checkCall(stabilizer, elements));
  EngineState& state = *stabilizer->state;
  if (!state.setup.hasSeparateMatrices()) return NADREL_ERROR_UNSUPPORTED;
  NAD_TRY(requireRunningCore(state, caller));
  // The converted alignment is the one matrix that is handed out while the delay still fills.
  const bool isAlignment = which == SeparateMatrix::kAlignment;
  if (!isAlignment || !conversion) NAD_TRY(requireFilledDelay(state, caller));

  nad_Mvec8Real matrix;
  NAD_TRY(isAlignment ? nad_MovieStab6_SeparateApi_getAlignmentMvec8Real(&state.core, &matrix)
                      : stabilizationMatrixOf(state, matrix));
  NAD_TRY(requireFinite(matrix));
  if (conversion) {
    // The origin is moved first, while the matrix is still in input coordinates, because the
    // offset is given in those. Only then is it converted to the caller's size.
    matrix = CallerGeometry{state.setup.input, conversion->size}.toCaller(withOrigin(matrix, conversion->offset));
  }
  // Dividing by the last element makes that element 1: with 2 in the last place, a first element
  // of 3 is handed out as 1.5.
  std::ranges::copy(divided(matrix.m, matrix[8]), elements);
  return NADREL_OK;
}

// Writes the grid's own nodes into the caller's array, shifted by `margin` rows and columns. With
// a margin of 1 and nx of 12, node (0, 0) lands at index 13. The loops include the last index
// since n cells have n + 1 nodes. The border itself is not written here.
void copySources(const nad_Renderer2_Params& grid, const CallerGrid& target, int32_t margin) {
  for (int32_t row = 0; row <= grid.cellsDown(); ++row) {
    CallerPoint* points = target.points + (row + margin) * target.nx + margin;
    for (int32_t column = 0; column <= grid.cellsAcross(); ++column) {
      const Point2d source = nodeSource(grid, grid.nodeIndex(column, row));
      points[column] = {source.x, source.y};
    }
  }
}

/// Continues the grid by one node on every side.
void extrapolateBorder(const CallerGrid& grid) {
  // Extends a straight line through the two nodes next to the border: inner values of 10 and 30
  // give -10 at the end. `inward` is the step in the array towards the inside, 1 or nx with its
  // sign.
  const auto continueLine = [](CallerPoint* end, ptrdiff_t inward) {
    *end = {2 * end[inward].x - end[2 * inward].x, 2 * end[inward].y - end[2 * inward].y};
  };
  // The left and right ends come first, and only for the inner rows, as the top and bottom rows
  // hold nothing yet.
  for (int32_t row = 1; row < grid.ny - 1; ++row) {
    continueLine(grid.points + row * grid.nx, 1);
    continueLine(grid.points + row * grid.nx + grid.nx - 1, -1);
  }
  // Runs over the full width, corners included. The corners are continued from the side nodes
  // filled just above, so the two loops cannot change places.
  for (int32_t column = 0; column < grid.nx; ++column) {
    continueLine(grid.points + column, grid.nx);
    continueLine(grid.points + (grid.ny - 1) * grid.nx + column, -grid.nx);
  }
}

/// With separate matrices: the part of the stabilised image that the viewer sees.
nad_Rect shownAreaOf(const EngineState& state) {
  // The right and bottom edges are exclusive. An input of 1920 x 1080 with a clip of 1600 x 900
  // gives 160, 90, 1760 and 990; with grid zoom the area is the whole output, starting at zero.
  if (state.settings.gridZoom) return {0, 0, state.settings.output.width, state.settings.output.height};
  const FrameSize clip = state.setup.clip;
  const int32_t left = (state.setup.input.width - clip.width) / 2;
  const int32_t top = (state.setup.input.height - clip.height) / 2;
  return {left, top, left + clip.width, top + clip.height};
}

/// The frame whose warp the queries describe: the one being output, or in lite mode the next one.
int64_t describedFrame(const nad_MovieStab6& core) { return core.framesStabilized - 1 - core.delay; }

/// How far inside the output the area lies that is left once the caller has cropped the described frame to the clip
/// and its total zoom.
Point2d shownMarginOf(const EngineState& state) {
  const EngineSettings& settings = state.settings;
  // With grid zoom the grid itself brings each frame to its zoom.
  const double zoomShare = settings.gridZoom ? 1.0 : state.zoomShareOf(describedFrame(state.core));
  // With crop zoom the area is measured from the output size, otherwise from the clip that was set
  // at initialize.
  return marginAround(settings.cropZoom ? settings.output : state.setup.clip, zoomShare, settings.output);
}

/// Less than a cell before the grid the first cell is continued; further out, and beyond its end, the edge holds.
Point2d limitToGrid(const nad_Renderer2_Params& grid, Point2d point) {
  // With a first cell 64 wide and the last node at 1919, an x of -10 stays, -64 becomes 0 and 2000
  // becomes 1919. Each axis is limited on its own.
  const Point2d cell = nodeDestination(grid, grid.nodeIndex(1, 1));
  const Point2d end = nodeDestination(grid, grid.nodeCount() - 1);
  return {point.x > -cell.x ? std::min(point.x, end.x) : 0, point.y > -cell.y ? std::min(point.y, end.y) : 0};
}

/// Left, top, right and bottom.
using Boundary = std::array<double, 4>;

// Follows the top left and bottom right corners of the shown area back into the input and reports
// their coordinates as the four edges. Both boundary queries rest on it and differ only in how
// they round.
NAD_NODISCARD nad_Result findBoundary(EngineState& state, Boundary& boundary, const char* caller) {
  NAD_TRY(requireGrid(state, caller));
  NAD_TRY(requireFilledDelay(state, caller));
  const nad_Renderer2_Params& grid = state.currentGrid();
  const EngineSettings& settings = state.settings;

  // With grid zoom and crop zoom together, and no separate matrices, the grid covers exactly what
  // is shown, so its first and last nodes are already the answer.
  std::array<Point2d, 2> corners = {nodeSource(grid, 0), nodeSource(grid, grid.nodeCount() - 1)};
  if (state.setup.hasSeparateMatrices() || !settings.gridZoom || !settings.cropZoom) {
    const Point2d margin = shownMarginOf(state);
    // Stays the identity without separate matrices, so that the mapping below then leaves the
    // corners where they are.
    nad_Mvec8Real outputToGrid = kIdentityMvec;
    if (state.setup.hasSeparateMatrices()) {
      // Only this branch asks the core for a matrix, so only here does it have to be running.
      NAD_TRY(requireRunningCore(state, caller));
      NAD_TRY(stabilizationMatrixOf(state, outputToGrid));
    }
    corners = {margin, settings.output.lastPixel() - margin};
    // The order counts: the corner is first brought into the grid's destination plane, then
    // limited to the grid, and only then looked up. A lookup ahead of the limit would use
    // positions that lie outside the nodes.
    for (Point2d& corner : corners) corner = sourceAt(grid, limitToGrid(grid, mapPoint(outputToGrid, corner)));
  }
  boundary = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return NADREL_OK;
}

// Adding one and clearing the lowest bit sends odd values up and keeps even ones: 15 becomes 16,
// while 16 becomes 17 and then 16 again.
int32_t nearestEven(double coordinate) { return saturatingCast(coordinate + 1.0) & ~1; }

}  // namespace
}  // namespace nadrel

using namespace nadrel;

// A missing handle is NADREL_ERROR_PARAM, but a handle without an engine, or no place for the
// code, is NADREL_ERROR_STATE.
nad_Result nadrel_MovieStabilizer_getFailureCode(nadrel_MovieStabilizer* stabilizer, uint32_t* code) {
  if (!stabilizer) return NADREL_ERROR_PARAM;
  if (!stabilizer->state || !code) return NADREL_ERROR_STATE;
  // The core's word can hold more than callers are told. Only the lowest six bits and the sensor
  // rate bit get through; the rest are cleared after the core has written its word.
  constexpr uint32_t kReportedBits = 0x3F | NADREL_MOVIE_STABILIZER_FAILURE_SENSOR_RATE;
  NAD_TRY(nad_MovieStab6_getFailureCode(&stabilizer->state->core, code));
  *code &= kReportedBits;
  return NADREL_OK;
}

// Counts nodes, not cells. A caller sizes its arrays by these, plus two in each direction if it
// asks for the converted grid with a margin of 1.
nad_Result nadrel_MovieStabilizer_getNumOfRenderingGridNodes(nadrel_MovieStabilizer* stabilizer, int32_t* across,
                                                             int32_t* down) {
  NAD_TRY(checkAfterStart(stabilizer, across, down));
  const nad_Renderer2_Params& grid = stabilizer->state->currentGrid();
  *across = static_cast<int32_t>(grid.nodesAcross);
  *down = static_cast<int32_t>(grid.nodesDown);
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getRenderingGrid(nadrel_MovieStabilizer* stabilizer, CallerGrid* grid) {
  // The member is read before checkCall has looked at `grid`, hence the test for null within the
  // argument.
  NAD_TRY(checkCall(stabilizer, grid, grid ? grid->pixels : nullptr));
  NAD_TRY(requireGrid(*stabilizer->state, __func__));
  const nad_Renderer2_Params& own = stabilizer->state->currentGrid();
  if (!matchesGrid(*grid, own, 0)) return NADREL_ERROR_PARAM;
  // One running index serves both arrays. That holds only because matchesGrid has compared the
  // caller's dimensions with the grid's.
  for (int32_t node = 0; node < own.nodeCount(); ++node) {
    grid->pixels[node] = {saturatingCast(own.dstX[node]), saturatingCast(own.dstY[node])};
  }
  return NADREL_OK;
}

// Fills `points` with where each node reads from in the input, whereas getRenderingGrid fills
// `pixels` with where the nodes lie in the output.
nad_Result nadrel_MovieStabilizer_getRenderingSourceGrid(nadrel_MovieStabilizer* stabilizer, CallerGrid* grid) {
  NAD_TRY(checkCall(stabilizer, grid, grid ? grid->points : nullptr));
  const EngineState& state = *stabilizer->state;
  NAD_TRY(requireSourceGrid(state, __func__));
  if (!matchesGrid(*grid, state.currentGrid(), 0)) return NADREL_ERROR_PARAM;
  copySources(state.currentGrid(), *grid, 0);
  return NADREL_OK;
}

// Gives the source grid in the coordinates of the caller's own image, optionally with a border of
// one extra node on each side. Margin and size are tested before the handle; a margin above 1 is
// refused only after the engine's state has been checked.
nad_Result nadrel_MovieStabilizer_getConvertedRenderingSourceGrid(nadrel_MovieStabilizer* stabilizer, CallerGrid* grid,
                                                                  double offsetX, double offsetY, int32_t margin,
                                                                  int32_t width, int32_t height) {
  if (margin < 0 || width < 1 || height < 1) return NADREL_ERROR_PARAM;
  NAD_TRY(checkCall(stabilizer, grid, grid ? grid->points : nullptr));
  const EngineState& state = *stabilizer->state;
  NAD_TRY(requireSourceGrid(state, __func__));
  if (margin > 1) {
    NAD_ENGINE_ERROR("margin > 1 is not supported.\n");
    return NADREL_ERROR_UNSUPPORTED;
  }
  if (!matchesGrid(*grid, state.currentGrid(), margin)) return NADREL_ERROR_PARAM;

  copySources(state.currentGrid(), *grid, margin);
  // The border is continued in input coordinates, before the conversion, so that the loop below
  // converts it together with the other nodes.
  if (margin > 0) extrapolateBorder(*grid);
  const CallerGeometry geometry = {state.setup.input, {width, height}};
  // Covers the whole array, border included. The offset is taken off before the conversion: with
  // an offset of 100, a source x of 150 enters it as 50.
  for (CallerPoint& point : std::span(grid->points, grid->nx * grid->ny)) {
    const Point2d converted = geometry.toCaller(Point2d{point.x - offsetX, point.y - offsetY});
    point = {converted.x, converted.y};
  }
  return NADREL_OK;
}

// Goes the opposite way to the grid, from a point in the input to its place in the output. For a
// point outside, isInside is 0. With separate matrices this takes two steps: through the grid,
// then through the stabilization.
nad_Result nadrel_MovieStabilizer_getPointAfterStabilize(nadrel_MovieStabilizer* stabilizer, int32_t* isInside,
                                                         double* outputX, double* outputY, double inputX,
                                                         double inputY) {
  NAD_TRY(checkArguments(stabilizer, isInside, outputX, outputY));
  EngineState& state = *stabilizer->state;
  if (!state.coreIsRunning()) return NADREL_ERROR_STATE;

  *outputX = *outputY = 0;
  NAD_TRY(
      nad_Renderer2_Params_getDstPointFromSrcPoint(state.core.readGrid, isInside, outputX, outputY, inputX, inputY));
  // A point that the grid does not reach is returned as the grid search left it, without the
  // second step.
  if (!state.setup.hasSeparateMatrices() || !*isInside) return NADREL_OK;

  nad_Mvec8Real stabilization;
  NAD_TRY(stabilizationMatrixOf(state, stabilization));
  // The stabilization matrix leads from the stabilized output to the grid's plane, as findBoundary
  // uses it, so this direction needs its inverse.
  const Point2d point = mapPoint(inverse(stabilization), {*outputX, *outputY});
  // A point beyond the area is moved to its nearest edge pixel: with edges 160 and 1760, an x of
  // 1800 is reported as 1759 and isInside becomes 0. A point inside keeps its fraction.
  const nad_Rect shown = shownAreaOf(state);
  *isInside = point.x >= shown.left && point.x < shown.right && point.y >= shown.top && point.y < shown.bottom;
  *outputX = *isInside ? point.x : clampNumber(point.x, shown.left, shown.right - 1);
  *outputY = *isInside ? point.y : clampNumber(point.y, shown.top, shown.bottom - 1);
  return NADREL_OK;
}

// Hands out the warp as a single matrix, without the normalization that the 3x3 queries apply. The
// copy is bit for bit, so the public struct must keep the size and element order of nad_Mvec8Real.
nad_Result nadrel_MovieStabilizer_getMvec(nadrel_MovieStabilizer* stabilizer, nadrel_MovieStabilizer_Mvec* mvec) {
  NAD_TRY(checkCall(stabilizer, mvec));
  EngineState& state = *stabilizer->state;
  NAD_TRY(requireRunningCore(state, __func__));
  // The identity is the answer if the call below, whose result is dropped, writes nothing.
  nad_Mvec8Real warp = kIdentityMvec;
  if (state.setup.hasSeparateMatrices()) {
    NAD_TRY(stabilizationMatrixOf(state, warp));
  } else {
    // It has an answer even where it reports a fault, and the caller reads the fault in the failure word.
    (void)nad_MovieStab6_getMvec8RealForStabilization(&state.core, &warp);
  }
  // For the path that ignores the core's result, this is the only test that can still reject the
  // matrix.
  NAD_TRY(requireFinite(warp));
  *mvec = std::bit_cast<nadrel_MovieStabilizer_Mvec>(warp);
  return NADREL_OK;
}

// Maps the four corners of the output into the input and writes them as x, y pairs, which fill all
// eight numbers.
nad_Result nadrel_MovieStabilizer_getClippingQuadr(nadrel_MovieStabilizer* stabilizer, int32_t corners[8]) {
  NAD_TRY(checkCall(stabilizer, corners));
  EngineState& state = *stabilizer->state;
  NAD_TRY(requireRunningCore(state, __func__));
  nad_Mvec8Real warp;
  // Unlike in getMvec, a fault reported here ends the call, and `corners` stays unwritten.
  NAD_TRY(nad_MovieStab6_getMvec8RealForStabilization(&state.core, &warp));
  // The far corner is the last pixel and not the size, so the corners are positions of real
  // pixels.
  for (const Point2d corner : cornersOf({0, 0}, state.settings.output.lastPixel())) {
    const Point2d source = mapPoint(warp, corner);
    *corners++ = saturatingCast(nad_RawDouble_round(source.x));
    *corners++ = saturatingCast(nad_RawDouble_round(source.y));
  }
  return NADREL_OK;
}

// Every edge is brought to an even number, the right and bottom ones by the same rule as the left
// and top.
nad_Result nadrle_MovieStabilizer_getBoundaryRect(nadrel_MovieStabilizer* stabilizer,
                                                  nadrel_MovieStabilizer_Rect* rect) {
  NAD_TRY(checkCall(stabilizer, rect));
  Boundary boundary;
  NAD_TRY(findBoundary(*stabilizer->state, boundary, __func__));
  *rect = {nearestEven(boundary[0]), nearestEven(boundary[1]), nearestEven(boundary[2]), nearestEven(boundary[3])};
  return NADREL_OK;
}

nad_Result nadrle_MovieStabilizer_getBoundaryRectDouble(nadrel_MovieStabilizer* stabilizer, double rect[4]) {
  NAD_TRY(checkCall(stabilizer, rect));
  EngineState& state = *stabilizer->state;
  Boundary boundary;
  NAD_TRY(findBoundary(state, boundary, __func__));
  // With grid zoom and no separate matrices the edges are the same even numbers that
  // getBoundaryRect gives, only stored as doubles. In the other cases the fractions are kept.
  const bool rounds = state.settings.gridZoom && !state.setup.hasSeparateMatrices();
  std::ranges::transform(boundary, rect, [rounds](double edge) { return rounds ? nearestEven(edge) : edge; });
  return NADREL_OK;
}

// Without a conversion the matrix stays in input coordinates, and the call fails until the delay
// is filled.
nad_Result nadrel_MovieStabilizer_getAlignmentMatrix3x3(nadrel_MovieStabilizer* stabilizer,
                                                        nadrel_MovieStabilizer_Matrix3x3 matrix) {
  return reportSeparateMatrix(stabilizer, SeparateMatrix::kAlignment, std::nullopt, matrix, __func__);
}

nad_Result nadrel_MovieStabilizer_getStabilizationMatrix3x3(nadrel_MovieStabilizer* stabilizer,
                                                            nadrel_MovieStabilizer_Matrix3x3 matrix) {
  return reportSeparateMatrix(stabilizer, SeparateMatrix::kStabilization, std::nullopt, matrix, __func__);
}

nad_Result nadrel_MovieStabilizer_getConvertedAlignmentMatrix3x3(nadrel_MovieStabilizer* stabilizer,
                                                                 nadrel_MovieStabilizer_Matrix3x3 matrix,
                                                                 double offsetX, double offsetY, int32_t width,
                                                                 int32_t height) {
  return reportSeparateMatrix(stabilizer, SeparateMatrix::kAlignment, Conversion{{offsetX, offsetY}, {width, height}},
                              matrix, __func__);
}

// Converted like the alignment, but this one still waits for the delay to fill.
nad_Result nadrel_MovieStabilizer_getConvertedStabilizationMatrix3x3(nadrel_MovieStabilizer* stabilizer,
                                                                     nadrel_MovieStabilizer_Matrix3x3 matrix,
                                                                     double offsetX, double offsetY, int32_t width,
                                                                     int32_t height) {
  return reportSeparateMatrix(stabilizer, SeparateMatrix::kStabilization,
                              Conversion{{offsetX, offsetY}, {width, height}}, matrix, __func__);
}

// Needs a started engine but no filled delay. The core's own result is returned unchanged, so its
// errors reach the caller directly.
nad_Result nadrel_MovieStabilizer_getRecommendedExposureTime(nadrel_MovieStabilizer* stabilizer, int64_t* time) {
  NAD_TRY(checkCall(stabilizer, time));
  NAD_TRY(requireStarted(*stabilizer->state, __func__));
  return nad_MovieStab6_getRecommendedExposureTime(&stabilizer->state->core, time);
}

// Asks the same function as getDeviationFromCenter. If it answers 1, that query succeeds as long
// as the core has not changed in between. Having no deviation is not an error here.
nad_Result nadrel_MovieStabilizer_isDeviationFromCenterAvailable(nadrel_MovieStabilizer* stabilizer,
                                                                 int32_t* available) {
  NAD_TRY(checkCall(stabilizer, available));
  *available = deviationFromCenter(stabilizer->state->core).has_value();
  return NADREL_OK;
}

nad_Result nadrel_MovieStabilizer_getDeviationFromCenter(nadrel_MovieStabilizer* stabilizer, double* x, double* y) {
  NAD_TRY(checkCall(stabilizer, x, y));
  const std::optional<Point2d> deviation = deviationFromCenter(stabilizer->state->core);
  // Leaves x and y unwritten, so a caller must look at the result before reading them.
  if (!deviation) return NADREL_ERROR_STATE;
  *x = deviation->x;
  *y = deviation->y;
  return NADREL_OK;
}

// Works on the image alone and takes no handle, so it can be called without an engine. The image
// is viewed as 8-bit samples in place, whatever the format of the stream, and the core reads the
// index from that view.
nad_Result nadrel_MovieStabilizer_readFrameIndex(const nadrel_ImageDataEx* image, uint32_t* index, int32_t bits) {
  if (!image || !index) return NADREL_ERROR_PARAM;
  nad_Image luma;
  NAD_TRY(viewOf(luma, image, kFormatUint8));
  return nad_MovieStab6_readFrameIndex(&luma, index, bits);
}
