// The system allocations made by the objects linked into this program, that is by the library and not by the shared
// libraries below it. The linker routes them through system_allocations.cpp (see CMakeLists.txt).
#pragma once

#include <cstdint>

namespace nadrel {

/// While it lives, counts the allocations, fails the one asked for, and remembers which blocks are still in use.
/// One at a time.
class SystemAllocations {
 public:
  /// Fails allocation `failing` (0 for the first one), or none if it is negative.
  explicit SystemAllocations(int64_t failing = -1);
  SystemAllocations(const SystemAllocations&) = delete;
  SystemAllocations& operator=(const SystemAllocations&) = delete;
  ~SystemAllocations();

  int64_t count() const;
  bool failed() const;
  /// Blocks allocated while this lived and not freed yet.
  int64_t blocksInUse() const;
};

}  // namespace nadrel
