#pragma once

#include <atomic>
#include <cstdint>

#include "platform/export.h"
#include "utils/StrongPointer.h"

namespace android {

/// Base of objects that are made with `new` and delete themselves with their last strong reference.
class NADREL_PLATFORM_API RefBase {
 public:
  RefBase(const RefBase&) = delete;
  RefBase& operator=(const RefBase&) = delete;

  /// `owner` identifies the holder of the reference in Android's debug builds and is ignored here.
  void incStrong(const void* owner) const;
  void decStrong(const void* owner) const;
  int32_t getStrongCount() const;

 protected:
  RefBase() = default;
  virtual ~RefBase();

 private:
  mutable std::atomic<int32_t> strongCount_{0};
};

}  // namespace android
