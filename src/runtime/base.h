// What nearly every file needs: result codes, export marks and the small tools of control flow.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "nadrel/export.h"
#include "nadrel/result.h"

/// Returns the expression's result from the enclosing function unless it is NADREL_OK.
#define NAD_TRY(...)                                                                                   \
  do {                                                                                                 \
    if (const nad_Result nadTryResult = (__VA_ARGS__); nadTryResult != NADREL_OK) return nadTryResult; \
  } while (false)

/// Exports `name` as a second name of `target`, a function with C linkage defined in the same file.
#define NAD_EXPORT_ALIAS(name, target) NAD_EXPORT decltype(target) name __attribute__((alias(#target)))

namespace nadrel {

/// What a getBufferSize function answers for impossible parameters.
inline constexpr uint32_t kInvalidBufferSize = 0xFFFFFFFF;

/// Sets every byte of a plain structure to zero, in place.
template <typename T>
requires std::is_trivially_copyable_v<T>
void zeroFill(T& object) { std::memset(static_cast<void*>(&object), 0, sizeof object); }

/// The field, for atomic access. Plain structures cannot hold a std::atomic, which is not trivially copyable.
template <typename T>
std::atomic_ref<T> atomically(const T& field) {
  return std::atomic_ref(const_cast<T&>(field));
}

/// Runs an action when it leaves scope, unless dismissed: `ScopeGuard undo([&] { ... });`.
template <typename Action>
class [[nodiscard]] ScopeGuard {
 public:
  explicit ScopeGuard(Action action) : action_(std::move(action)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() {
    if (armed_) action_();
  }

  void dismiss() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

}  // namespace nadrel
