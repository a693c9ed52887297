// Every benchmark is also reported in "copies": its median wall time over the median of `copy1080pNv12`, one plain
// copy of a 1080p NV12 frame, measured in the same run. That figure carries from one machine to another far better than
// milliseconds do. The copy always runs, whatever the filter.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kCopyName = "copy1080pNv12";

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

/// Labels the median of each benchmark (its only run when there are no repetitions) with its time in copies. Reports
/// that come before the copy's wait for it.
class CopiesReporter : public benchmark::ConsoleReporter {
 public:
  CopiesReporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (isMedian(run) && run.run_name.function_name == kCopyName) secondsPerCopy_ = secondsOf(run);
    }
    if (secondsPerCopy_ <= 0) {
      waiting_.push_back(runs);
      return;
    }
    print(runs);
    for (const std::vector<Run>& earlier : waiting_) print(earlier);
    waiting_.clear();
  }

  void Finalize() override {
    for (const std::vector<Run>& unlabelled : waiting_) print(unlabelled);
    ConsoleReporter::Finalize();
  }

 private:
  static bool isMedian(const Run& run) {
    const bool isMedian = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions <= 1;
    return isMedian && !run.error_occurred && run.iterations > 0;
  }

  static double secondsOf(const Run& run) { return run.real_accumulated_time / static_cast<double>(run.iterations); }

  void print(std::vector<Run> runs) {
    for (Run& run : runs) {
      if (!isMedian(run) || secondsPerCopy_ <= 0) continue;
      char copies[32];
      std::snprintf(copies, sizeof copies, "copies=%.2f ", secondsOf(run) / secondsPerCopy_);
      run.report_label.insert(0, copies);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  double secondsPerCopy_ = 0;
  std::vector<std::vector<Run>> waiting_;
};

void copy1080pNv12(benchmark::State& state) {
  FrameCopy copy;
  for ([[maybe_unused]] auto _ : state) copy();
}
BENCHMARK(copy1080pNv12)->Unit(benchmark::kMicrosecond);

/// The arguments with the copy added to a filter that selects benchmarks (a negative one starts with '-').
std::vector<std::string> withTheCopy(int argc, char** argv) {
  const std::string flag = "--benchmark_filter=";
  std::vector<std::string> arguments(argv, argv + argc);
  for (std::string& argument : arguments) {
    if (argument.starts_with(flag) && argument.size() > flag.size() && argument[flag.size()] != '-') {
      argument = flag + "^" + kCopyName + "$|(" + argument.substr(flag.size()) + ")";
    }
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments = withTheCopy(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  int count = static_cast<int>(pointers.size());
  benchmark::Initialize(&count, pointers.data());
  if (benchmark::ReportUnrecognizedArguments(count, pointers.data())) return 1;
  CopiesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
