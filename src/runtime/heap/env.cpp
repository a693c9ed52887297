/*
 * Wraps a heap together with a fixed table of named values, and reads the clock. Lookup, set and
 * unset share one scan that compares key text, while the table keeps only the caller's key
 * pointers. A null key marks a free entry, so unset leaves a hole that a later set can fill.
 */
#include "runtime/heap/env.h"

#include <algorithm>
#include <ctime>

namespace nadrel {
namespace {

// With sixteen entries a scan is as quick as any index.
auto* findValue(auto& env, const char* key) {
  const auto entry = std::ranges::find_if(
      env.values, [&](const EnvValue& value) { return value.key && std::strcmp(value.key, key) == 0; });
  return entry == env.values.end() ? nullptr : &*entry;
}

}  // namespace

nad_Result nad_construct_Env(nad_Env* env, void* buffer, uint32_t size) {
  // Frees every entry and clears storeReady first, so that if the heap cannot be built,
  // nad_Env_set refuses new keys.
  zeroFill(*env);
  NAD_TRY(nad_construct_Heap2(env, buffer, size));
  env->storeReady = true;
  return NADREL_OK;
}

nad_Result nad_destruct_Env(nad_Env* env) { return nad_destruct_Heap2(env); }

nad_Result nad_swap_Env(nad_Env* a, nad_Env* b) {
  // The heap part needs more than a plain swap, because its free list points back into the object
  // itself.
  swapHeaps(*a, *b);
  std::swap(a->values, b->values);
  std::swap(a->storeReady, b->storeReady);
  return NADREL_OK;
}

uint64_t nad_Env_getTick(const nad_Env*) {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) return 0;
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

uint64_t nad_Env_get(const nad_Env* env, const char* key, uint64_t defaultValue) {
  const EnvValue* entry = key ? findValue(*env, key) : nullptr;
  return entry ? entry->value : defaultValue;
}

nad_Result nad_Env_set(nad_Env* env, const char* key, uint64_t value) {
  if (!key) return NADREL_ERROR_PARAM;
  if (EnvValue* entry = findValue(*env, key)) {
    entry->value = value;
    return NADREL_OK;
  }
  const auto freeEntry = std::ranges::find(env->values, nullptr, &EnvValue::key);
  // Checked only for a new key, so a full table still accepts new values for the keys it holds.
  if (!env->storeReady || freeEntry == env->values.end()) return NADREL_ERROR_STATE;
  *freeEntry = {key, value};
  return NADREL_OK;
}

nad_Result nad_Env_unset(nad_Env* env, const char* key) {
  if (!key) return NADREL_ERROR_PARAM;
  if (EnvValue* entry = findValue(*env, key)) *entry = {};
  return NADREL_OK;
}

NAD_EXPORT_ALIAS(nad_com_construct_Env, nad_construct_Env);
NAD_EXPORT_ALIAS(nad_com_swap_Env, nad_swap_Env);
NAD_EXPORT_ALIAS(nad_com_Env_getTick, nad_Env_getTick);
NAD_EXPORT_ALIAS(nad_com_Env_get, nad_Env_get);
NAD_EXPORT_ALIAS(nad_com_Env_set, nad_Env_set);
NAD_EXPORT_ALIAS(nad_com_Env_unset, nad_Env_unset);

}  // namespace nadrel
