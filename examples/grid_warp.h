#pragma once

#include <nadrel/video_stabilizer.h>

#include "sim/frame.h"

/// What a host does in grid mode, where a phone would use its image processor: a plain, slow warp along the grid.
void warpAlongGrid(const nadrel_VideoStabilizer_RenderGrid& grid, const sim::Frame& source, sim::Frame& destination);
