#pragma once

#include <cerrno>
#include <cstdint>

namespace android {

/// Zero, or a negated errno value.
using status_t = int32_t;

inline constexpr status_t NO_ERROR = 0;
inline constexpr status_t BAD_VALUE = -EINVAL;
inline constexpr status_t NO_INIT = -ENODEV;
inline constexpr status_t INVALID_OPERATION = -ENOSYS;

}  // namespace android
