#include "utils/RefBase.h"

namespace android {

RefBase::~RefBase() = default;

void RefBase::incStrong(const void* /*owner*/) const { ++strongCount_; }

void RefBase::decStrong(const void* /*owner*/) const {
  if (--strongCount_ == 0) delete this;
}

int32_t RefBase::getStrongCount() const { return strongCount_; }

}  // namespace android
