/*
 * Describes the arguments of admm_iteration() in one table, from which both the Halide metadata
 * and the buffer checks are derived. The metadata is built at compile time. At run time the
 * buffers go through three passes: null pointers and bounds queries, then each buffer's own
 * layout, then whether they all cover the same number of frames. That number is read from the
 * outputs' first dimension, so the layouts have to pass first.
 */
#include "smoothing/solver/admm_arguments.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "runtime/math/rounding.h"
#include "smoothing/solver/admm_iteration.h"

namespace nadrel {
namespace {

// Limits elements and bytes alike. For doubles the limit on bytes is the tighter one: 2147483647 /
// 8 allows 268435455 of them.
constexpr int64_t kMaxBufferSize = std::numeric_limits<int32_t>::max();
constexpr halide_type_t kFloat64 = halide_type_of<double>();

// One row of the table. The first extent belongs to the dimension of stride 1, so a matrix lists
// its columns before its rows: G has 3 columns and 6 rows per frame.
struct Argument {
  const char* name;
  halide_argument_kind_t kind;
  const char* description;
  const char* strideName;
  std::array<int32_t, 2> extentsPerFrame;  ///< 0 for a dimension that it lacks.
  halide_type_t type = kFloat64;

  constexpr bool isBuffer() const { return kind != halide_argument_kind_input_scalar; }
  constexpr int32_t dimensions() const { return (extentsPerFrame[0] > 0 ? 1 : 0) + (extentsPerFrame[1] > 0 ? 1 : 0); }
};

constexpr auto kScalar = halide_argument_kind_input_scalar;
constexpr auto kInput = halide_argument_kind_input_buffer;
constexpr auto kOutput = halide_argument_kind_output_buffer;
constexpr int32_t kRowsPerFrame = kPenaltyRowsPerFrame + kConstraintRowsPerFrame;

// Must stay in the order of AdmmArgument, since the checks use one index for this table and for
// the buffers. Two swapped rows would still compile, and each buffer would be held to the other's
// extents.
constexpr std::array<Argument, kAdmmArgumentCount> kArguments = {{
    {"u", kInput, "Input buffer u", "u.stride.0", {kPenaltyRowsPerFrame}},
    {"v", kInput, "Input buffer v", "v.stride.0", {kConstraintRowsPerFrame}},
    {"y", kInput, "Input buffer y", "y.stride.0", {kRowsPerFrame}},
    {"G", kInput, "Input buffer G", "G.stride.0", {kUnknownsPerFrame, kPenaltyRowsPerFrame}},
    {"g", kInput, "Input buffer g", "g.stride.0", {kPenaltyRowsPerFrame}},
    {"H", kInput, "Input buffer H", "H.stride.0", {kUnknownsPerFrame, kConstraintRowsPerFrame}},
    {"h", kInput, "Input buffer h", "h.stride.0", {kConstraintRowsPerFrame}},
    {"F", kInput, "Input buffer F", "F.stride.0", {kUnknownsPerFrame, kUnknownsPerFrame}},
    {"f", kInput, "Input buffer f", "f.stride.0", {kUnknownsPerFrame}},
    {"gamma", kScalar, nullptr, nullptr, {}},
    {"iloop", kScalar, nullptr, nullptr, {}, halide_type_of<int32_t>()},
    {"pre_calc", kScalar, nullptr, nullptr, {}, halide_type_of<bool>()},
    {"x", kOutput, "Output buffer x", "x.stride.0", {kUnknownsPerFrame}},
    {"u_out", kOutput, "Output buffer u_out", "u_out.stride.0", {kPenaltyRowsPerFrame}},
    {"v_out", kOutput, "Output buffer v_out", "v_out.stride.0", {kConstraintRowsPerFrame}},
    {"y_out", kOutput, "Output buffer y_out", "y_out.stride.0", {kRowsPerFrame}},
    {"Q", kOutput, "Output buffer Q", "Q.stride.0", {kUnknownsPerFrame, kUnknownsPerFrame}},
}};

/// A minimum and an extent for each of two dimensions.
constexpr std::array<const int64_t*, 4> kNoEstimates = {};

constexpr auto kArgumentRecords = [] {
  std::array<halide_filter_argument_t, kAdmmArgumentCount> records = {};
  std::ranges::transform(kArguments, records.begin(), [](const Argument& argument) {
    halide_filter_argument_t record = {};
    record.name = argument.name;
    record.kind = argument.kind;
    record.dimensions = argument.dimensions();
    record.type = argument.type;
    record.buffer_estimates = argument.isBuffer() ? kNoEstimates.data() : nullptr;
    return record;
  });
  return records;
}();

constexpr halide_filter_metadata_t kMetadata = {halide_filter_metadata_t::VERSION, kAdmmArgumentCount,
                                                kArgumentRecords.data(), "arm-64-android-no_runtime", "admm_iteration"};

/// The first code other than 0 that `check` gives for a buffer.
template <typename Check>
int checkEach(const AdmmBuffers& buffers, Check check) {
  for (size_t index = 0; index < kAdmmArgumentCount; ++index) {
    if (!kArguments[index].isBuffer()) continue;
    if (const int error = check(kArguments[index], buffers[index])) return error;
  }
  return 0;
}

// The running product cannot overflow 64 bits: before each multiplication it is at most 2^31 - 1,
// and so is the extent. An extent of 0 passes here and is left to checkCoverage().
int checkSize(const Argument& argument, const halide_buffer_t& buffer) {
  int64_t elements = 1;
  for (int dimension = 0; dimension < buffer.dimensions; ++dimension) {
    const halide_dimension_t& shape = buffer.dim[dimension];
    if (shape.extent < 0) {
      return halide_error_buffer_extents_negative(nullptr, argument.description, dimension, shape.extent);
    }
    elements *= shape.extent;
    if (elements > kMaxBufferSize) {
      return halide_error_buffer_extents_too_large(nullptr, argument.name, elements, kMaxBufferSize);
    }
    // A stride may be negative or leave gaps, so the span is limited apart from the element count:
    // 1000 rows with a stride of 300000 span 300000000 doubles, too many even if each row holds
    // only 3.
    const uint64_t span = std::abs(int64_t{shape.extent} * shape.stride);
    if (span > kMaxBufferSize / sizeof(double)) {
      return halide_error_buffer_allocation_too_large(nullptr, argument.name, span * sizeof(double), kMaxBufferSize);
    }
  }
  return 0;
}

int checkLayout(const Argument& argument, const halide_buffer_t* buffer) {
  if (buffer->type != kFloat64) {
    return halide_error_bad_type(nullptr, argument.description, buffer->type.as_u32(), kFloat64.as_u32());
  }
  if (buffer->dimensions != argument.dimensions()) {
    return halide_error_bad_dimensions(nullptr, argument.description, buffer->dimensions, argument.dimensions());
  }
  // Reading dim[0] relies on the dimension check above, as every buffer in the table has at least
  // one. Only this stride is fixed; a matrix's rows may lie further apart than their length.
  if (buffer->dim[0].stride != 1) {
    return halide_error_constraint_violated(nullptr, argument.strideName, buffer->dim[0].stride, "1", 1);
  }
  if (const int error = checkSize(argument, *buffer)) return error;
  if (buffer->device_dirty()) return halide_error_device_dirty_with_no_device_support(nullptr, argument.description);
  if (buffer->host == nullptr) return halide_error_host_is_null(nullptr, argument.description);
  return 0;
}

// Each dimension must hold the indices from 0 to its extent per frame times `frames`, less 1. For
// 10 frames G needs columns 0 to 29, which a minimum of -2 with an extent of 32 still covers. With
// 0 frames the last index is -1, so an empty buffer at 0 passes.
int checkCoverage(const Argument& argument, const halide_buffer_t& buffer, int32_t frames) {
  for (int dimension = 0; dimension < buffer.dimensions; ++dimension) {
    const halide_dimension_t& shape = buffer.dim[dimension];
    const int64_t lastTouched = int64_t{argument.extentsPerFrame[dimension]} * frames - 1;
    const int64_t lastValid = int64_t{shape.min} + shape.extent - 1;
    if (shape.min > 0 || lastValid < lastTouched) {
      return halide_error_access_out_of_bounds(nullptr, argument.description, dimension, 0,
                                               static_cast<int>(lastTouched), shape.min, static_cast<int>(lastValid));
    }
  }
  return 0;
}

/// The fewest frames whose problem fills every output. With outputs of other proportions, some buffer is then found
/// too small, and no row of the caller's problem is silently left out.
int32_t framesToFill(const AdmmBuffers& buffers) {
  int32_t frames = 0;
  for (const AdmmArgument output : {kAdmmX, kAdmmUOut, kAdmmVOut, kAdmmYOut}) {
    const int32_t perFrame = kArguments[output].extentsPerFrame[0];
    // With extents of 30 for x and 161 for v_out the candidates are 10 and 11, so 11 frames are
    // asked for, and x falls short by ending at 29 instead of 32.
    frames = std::max(frames, ceilDiv(buffers[output]->dim[0].extent, perFrame));
  }
  return frames;
}

}  // namespace

int checkAdmmBuffers(const AdmmBuffers& buffers, bool* isBoundsQuery) {
  *isBoundsQuery = false;
  const int missing = checkEach(buffers, [&](const Argument& argument, const halide_buffer_t* buffer) {
    if (buffer == nullptr) return halide_error_buffer_argument_is_null(nullptr, argument.name);
    *isBoundsQuery |= buffer->is_bounds_query();
    return 0;
  });
  // A single bounds query ends the check with 0, before any layout is looked at. The flag can also
  // be set beside an error, so the caller tests both.
  if (missing != 0 || *isBoundsQuery) return missing;
  if (const int error = checkEach(buffers, checkLayout)) return error;

  const int32_t frames = framesToFill(buffers);
  return checkEach(buffers, [&](const Argument& argument, const halide_buffer_t* buffer) {
    return checkCoverage(argument, *buffer, frames);
  });
}

const halide_filter_metadata_t* admm_iteration_metadata() { return &kMetadata; }

}  // namespace nadrel
