#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

struct ScopeBlock;

using ScopeConstructor = nad_Result (*)(void* element, nad_Heap2* heap);
/// A destructor or a leave hook. It runs under the scope's lock and must not use the scope.
using ScopeCleanup = nad_Result (*)(void* argument);

/// Allocations and hooks that are undone together, newest first. Start one as `nad_Scope scope{heap}`. Any thread may
/// call it.
struct nad_Scope {
  nad_Heap2* heap;
  uint32_t lock;
  ScopeBlock* newest;
};

/// `count` elements, or null for bad sizes, a full heap or a failing constructor. Both functions may be null.
NAD_EXPORT void* nad_Scope_create_helper_(nad_Scope* scope, ScopeConstructor constructor, ScopeCleanup destructor,
                                          int32_t count, int32_t elementSize);
/// Returns a mark for nad_Scope_destroy, or null when the heap is full.
NAD_EXPORT void* nad_Scope_addLeaveHook_helper_(nad_Scope* scope, ScopeCleanup hook, void* argument);
/// Destroys everything, or only what returned `mark` (NADREL_ERROR_NOT_FOUND if nothing did). Returns the OR of the
/// cleanups' results.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Scope_destroy(nad_Scope* scope, const void* mark);

}  // namespace nadrel
