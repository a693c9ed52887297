// Tells AddressSanitizer which bytes of a work buffer are handed out, so that it sees an overrun inside the buffer.
// In other builds all of this compiles to nothing.
#pragma once

#include <sanitizer/asan_interface.h>

#include <cstddef>

/// Marks a function that touches block headers and free-list links, which are poisoned for everyone else.
#define NAD_READS_POISON __attribute__((no_sanitize("address")))

namespace nadrel {

inline void poison(const void* memory, size_t size) { ASAN_POISON_MEMORY_REGION(memory, size); }

inline void unpoison(const void* memory, size_t size) { ASAN_UNPOISON_MEMORY_REGION(memory, size); }

}  // namespace nadrel
