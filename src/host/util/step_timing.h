#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "nadrel/export.h"

/// Whole microseconds from `start` to `end`, cut to 32 bits.
NAD_EXPORT_MANGLED int32_t diff_time(timespec end, timespec start);

/// The durations of one kind of step, in microseconds.
struct video_stabilizer_time_record {
  int32_t maximum;
  int64_t sum;
  int32_t count;
};

namespace nadrel {

/// Runs from its construction, on the real-time clock.
class Stopwatch {
 public:
  int32_t microseconds() const { return diff_time(now(), start_); }

 private:
  static timespec now();

  timespec start_ = now();
};

enum class HostStep { kInitialize, kStart, kPreProcess, kProcess, kUbwcDownscale, kFinalize, kCount };

/// Statistics of how long the steps take, for the log. Any thread may use them.
class StepRecords {
 public:
  void reset();
  void add(HostStep step, int32_t microseconds);

  /// Logs one line for each step that was measured.
  void report(const char* tag) const;

 private:
  mutable std::mutex mutex_;
  std::array<video_stabilizer_time_record, static_cast<size_t>(HostStep::kCount)> records_{};
};

}  // namespace nadrel
