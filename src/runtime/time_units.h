#pragma once

namespace nadrel {

/// Timestamps and exposure times count nanoseconds.
inline constexpr double kNanosecondsPerSecond = 1e9;

}  // namespace nadrel
