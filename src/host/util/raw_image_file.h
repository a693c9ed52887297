// Raw image files: planes back to back, without a header.
#pragma once

#include <array>
#include <cstdint>

#include "host/util/resource_owners.h"

namespace nadrel {

/// The bytes of one plane that a file holds. Zeroed, it stands for none.
struct RawPlane {
  void* data;
  int64_t rowBytes;
  int32_t rows;
  int32_t pitch;

  /// Bytes that follow each other in memory.
  static RawPlane contiguous(void* data, int64_t bytes) { return {data, bytes, 1, 0}; }
};

using RawPlanes = std::array<RawPlane, 3>;

/// Whether every byte was transferred.
///@{
bool readPlanes(const File& file, const RawPlanes& planes);
bool writePlanes(const File& file, const RawPlanes& planes);
///@}

}  // namespace nadrel
