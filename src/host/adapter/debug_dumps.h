// Files that record what went into the engine and what came out. Each dump does nothing unless its bit is in the
// adapter's mask, and none ever changes a result.
#pragma once

#include "host/adapter/adapter.h"

/// Makes a directory under `basePath`, named for the time and the delay, with a subdirectory for each dump bit that
/// needs one, and writes its path to `directory`, which holds kDebugPathSize bytes. A path that would not fit leaves
/// that empty. Returns 0, 1 if `basePath` had to be made too, or -1 on a failure.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result make_debug_path(char* directory, const char* basePath, int32_t dumpMask,
                                                            int32_t delay);

namespace nadrel {

/// input/NNNNN_WxH.yuv and output/NNNNN_WxH.yuv, or .P010. Skipped for a null handle and for pixels that the CPU cannot
/// reach.
///@{
void dumpInput(const AdapterState& adapter, const _video_stabilizer_buffer* input);
void dumpOutput(const AdapterState& adapter, const _video_stabilizer_buffer* output);
///@}

/// grid/grid_NNNNN.txt, and a line of stable_matrix.txt.
void dumpGrid(const AdapterState& adapter, const _video_stabilizer_context& context);

/// Lines of applied_transform.txt, if the context has a transform.
void dumpAppliedTransform(const AdapterState& adapter, const _video_stabilizer_context& context);

/// A line of point_map/map.txt.
void dumpPointMap(const AdapterState& adapter, const video_stabilizer_point_map& map, int32_t isInside);

}  // namespace nadrel
