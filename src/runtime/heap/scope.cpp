#include "runtime/heap/scope.h"

#include <limits>

#include "runtime/heap/heap_array.h"
#include "runtime/thread/spin_lock.h"

namespace nadrel {

/// The elements follow in the same heap block, sixteen-byte aligned as the heap's own blocks are.
struct alignas(16) ScopeBlock {
  int32_t count;
  int32_t elementSize;
  ScopeCleanup destructor;
  ScopeBlock* older;

  void* element(int32_t index) { return reinterpret_cast<std::byte*>(this + 1) + int64_t{index} * elementSize; }
};

namespace {

struct LeaveHook {
  ScopeCleanup function;
  void* argument;
};

NAD_NODISCARD nad_Result runLeaveHook(void* element) {
  const auto* hook = static_cast<LeaveHook*>(element);
  return hook->function(hook->argument);
}

ScopeBlock* newBlock(nad_Heap2* heap, ScopeCleanup destructor, int32_t count, int32_t elementSize) {
  const int64_t size = int64_t{sizeof(ScopeBlock)} + int64_t{count} * elementSize;
  if (elementSize < 1 || count < 0 || size > std::numeric_limits<int32_t>::max()) return nullptr;
  auto* block = reinterpret_cast<ScopeBlock*>(allocate<std::byte>(heap, size));
  if (block) *block = {count, elementSize, destructor};
  return block;
}

void* adopt(nad_Scope& scope, ScopeBlock* block) {
  const SpinGuard guard(scope.lock);
  block->older = std::exchange(scope.newest, block);
  return block->element(0);
}

NAD_NODISCARD nad_Result destroyBlock(nad_Heap2* heap, ScopeBlock* block) {
  nad_Result result = NADREL_OK;
  for (int32_t index = 0; block->destructor && index < block->count; ++index)
    result |= block->destructor(block->element(index));
  return result | nad_Heap2_free(heap, block);
}

}  // namespace

void* nad_Scope_create_helper_(nad_Scope* scope, ScopeConstructor constructor, ScopeCleanup destructor, int32_t count,
                               int32_t elementSize) {
  ScopeBlock* block = newBlock(scope->heap, destructor, count, elementSize);
  if (!block) return nullptr;
  for (int32_t index = 0; constructor && index < count; ++index) {
    if (constructor(block->element(index), scope->heap) == NADREL_OK) continue;
    (void)nad_Heap2_free(scope->heap, block);  // Never fails: misuse stops the process.
    return nullptr;
  }
  return adopt(*scope, block);
}

void* nad_Scope_addLeaveHook_helper_(nad_Scope* scope, ScopeCleanup hook, void* argument) {
  ScopeBlock* block = newBlock(scope->heap, runLeaveHook, 1, sizeof(LeaveHook));
  if (!block) return nullptr;
  *static_cast<LeaveHook*>(block->element(0)) = {hook, argument};
  return adopt(*scope, block);
}

nad_Result nad_Scope_destroy(nad_Scope* scope, const void* mark) {
  const SpinGuard guard(scope->lock);
  ScopeBlock** link = &scope->newest;
  const auto destroyLinked = [&] { return destroyBlock(scope->heap, std::exchange(*link, (*link)->older)); };
  if (mark) {
    while (*link && (*link)->element(0) != mark) link = &(*link)->older;
    return *link ? destroyLinked() : NADREL_ERROR_NOT_FOUND;
  }
  nad_Result result = NADREL_OK;
  while (*link) result |= destroyLinked();
  return result;
}

NAD_EXPORT_ALIAS(nad_com_Scope_create_helper_, nad_Scope_create_helper_);
NAD_EXPORT_ALIAS(nad_com_Scope_addLeaveHook_helper_, nad_Scope_addLeaveHook_helper_);
NAD_EXPORT_ALIAS(nad_com_Scope_destroy, nad_Scope_destroy);

}  // namespace nadrel
