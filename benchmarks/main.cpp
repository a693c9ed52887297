// Every benchmark is also reported in "copies": its wall time over that of one plain copy of a 1080p NV12 frame,
// measured in the same run. That figure carries from one machine to another far better than milliseconds do.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

class FrameCopy {
 public:
  void operator()() {
    std::memcpy(destination_.data(), source_.data(), kBytes);
    benchmark::DoNotOptimize(destination_.data());
    benchmark::ClobberMemory();
  }

 private:
  static constexpr size_t kBytes = 1920 * 1080 * 3 / 2;
  std::vector<uint8_t> source_ = std::vector<uint8_t>(kBytes, 1);
  std::vector<uint8_t> destination_ = std::vector<uint8_t>(kBytes, 2);
};

double medianSecondsPerCopy() {
  FrameCopy copy;
  std::vector<double> seconds(2001);
  for (double& sample : seconds) {
    const auto start = std::chrono::steady_clock::now();
    copy();
    sample = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::ranges::sort(seconds);
  return seconds[seconds.size() / 2];
}

class CopiesReporter : public benchmark::ConsoleReporter {
 public:
  explicit CopiesReporter(double secondsPerCopy) : ConsoleReporter(OO_None), secondsPerCopy_(secondsPerCopy) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> annotated = runs;
    for (Run& run : annotated) {
      char copies[32];
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      std::snprintf(copies, sizeof copies, "copies=%.2f ", seconds / secondsPerCopy_);
      run.report_label.insert(0, copies);
    }
    ConsoleReporter::ReportRuns(annotated);
  }

 private:
  double secondsPerCopy_;
};

void copy1080pNv12(benchmark::State& state) {
  FrameCopy copy;
  for ([[maybe_unused]] auto _ : state) copy();
}
BENCHMARK(copy1080pNv12)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const double secondsPerCopy = medianSecondsPerCopy();
  std::printf("One copy: %.1f us\n", secondsPerCopy * 1e6);
  CopiesReporter reporter(secondsPerCopy);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
