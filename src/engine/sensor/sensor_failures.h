// The words of the sensor manager that row queries on several threads may write at once.
#pragma once

#include <atomic>

#include "engine/sensor/sensor_manager.h"

namespace nadrel {

inline void reportFailure(nad_RvSensorManager& manager, SensorFailure failure) {
  std::atomic_ref(manager.failureBits).fetch_or(failure, std::memory_order_relaxed);
}

inline bool hasDataEnded(nad_RvSensorManager& manager) {
  return std::atomic_ref(manager.dataEnded).load(std::memory_order_relaxed) != 0;
}

/// Writes only a change, so that workers which agree do not take the cache line from each other.
inline void setSharedFlag(uint32_t& flag, bool value) {
  const std::atomic_ref shared(flag);
  if (shared.load(std::memory_order_relaxed) != uint32_t{value}) shared.store(value, std::memory_order_relaxed);
}

inline void clearFailures(nad_RvSensorManager& manager) {
  std::atomic_ref(manager.failureBits).store(0, std::memory_order_relaxed);
  setSharedFlag(manager.dataEnded, false);
}

}  // namespace nadrel
