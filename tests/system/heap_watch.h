// What a stabiliser's memory does, as seen from outside.
#pragma once

#include <cstddef>

namespace nadrel {

struct HeapUse {
  size_t systemBytes;      ///< That the whole process holds of the system allocator.
  size_t workBufferReach;  ///< How far into its work buffer the engine has ever written.
};

/// Catches the work buffer of the next stabiliser to be initialised, and clears it. One at a time.
class HeapWatch {
 public:
  HeapWatch();
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;
  ~HeapWatch();

  /// Between two frames. The reach is 0 if no buffer was caught.
  HeapUse use() const;
};

}  // namespace nadrel
