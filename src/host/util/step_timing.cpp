/*
 * Turns pairs of clock readings into microseconds and gathers them, under one mutex, into a
 * maximum, a sum and a count for each step, from which the report derives means.
 */
#include "host/util/step_timing.h"

#include <algorithm>

#include "host/util/log.h"

int32_t diff_time(timespec end, timespec start) {
  // From 1.9 s to 3.1 s the nanoseconds go from 900,000,000 to 100,000,000: one second is
  // borrowed, leaving 1 s and 200,000,000 ns, or 1,200,000 microseconds.
  const bool borrows = end.tv_nsec < start.tv_nsec;
  const int64_t seconds = end.tv_sec - start.tv_sec - (borrows ? 1 : 0);
  const int64_t nanoseconds = end.tv_nsec - start.tv_nsec + (borrows ? 1'000'000'000 : 0);
  return static_cast<int32_t>(seconds * 1'000'000 + nanoseconds / 1000);
}

namespace nadrel {

timespec Stopwatch::now() {
  timespec time{};
  clock_gettime(CLOCK_REALTIME, &time);
  return time;
}

void StepRecords::reset() {
  const std::scoped_lock lock(mutex_);
  records_ = {};
}

void StepRecords::add(HostStep step, int32_t microseconds) {
  const std::scoped_lock lock(mutex_);
  video_stabilizer_time_record& record = records_[static_cast<size_t>(step)];
  record.maximum = std::max(record.maximum, microseconds);
  record.sum += microseconds;
  ++record.count;
}

void StepRecords::report(const char* tag) const {
  // Indexed by HostStep, so the names must keep its order; the assertion below compares only the
  // counts.
  constexpr std::array kNames = {"Initialize", "Start", "PreProcess", "Process", "UbwcDownscale", "Finalize"};
  static_assert(kNames.size() == static_cast<size_t>(HostStep::kCount));

  const std::scoped_lock lock(mutex_);
  for (size_t step = 0; step < records_.size(); ++step) {
    const auto& [maximum, sum, count] = records_[step];
    // Passes over steps without a measurement, which also keeps the mean from dividing by zero.
    if (count == 0) continue;
    const auto mean = static_cast<int32_t>(sum / count);
    NAD_HOST_TRACE(tag, "Average [%15s] : %5dmsec(%8d) Count=%d\t MAX[%5dmsec(%8d)]\n", kNames[step], mean / 1000, mean,
                   count, maximum / 1000, maximum);
  }
}

}  // namespace nadrel
