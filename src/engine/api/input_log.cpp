/*
 * Writes the engine's inputs to a text file, one tagged line per record. Opening creates the file
 * if none is open and writes the configuration; sensor samples and frames then append to it until
 * it is closed. A null file pointer means that logging is off, and the entry points test it before
 * they build a line. A line takes the time, frame index and thread from a stamp made earlier, so
 * lines that share a stamp belong to one call.
 */
#include "engine/api/input_log.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdarg>
#include <ctime>

#include "engine/api/state.h"
#include "runtime/math/arm_integer.h"
#include "runtime/thread/thread.h"

namespace nadrel {
namespace {

constexpr char kHeaderLine[] = "# VERSION 20200518\n";
constexpr int kRecordVersion = 9;

/// One line. It holds the stream's lock while it lives, so that lines of different threads never mix.
class LogLine {
 public:
  // Needs an open file, since the pointer is used unchecked.
  LogLine(const InputLog& log, const char* tag, const CallStamp& stamp) : file_(log.file) {
    flockfile(file_);
    std::fprintf(file_, "%s %" PRIu64 " %u %08X", tag, stamp.bootTime, stamp.frameIndex, stamp.thread);
  }
  // A copy would end the line and release the lock a second time.
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  // A temporary dies at the end of its statement, so the newline follows the last chained add and
  // precedes the unlock.
  ~LogLine() {
    std::fputc('\n', file_);
    funlockfile(file_);
  }

  // The format is argument 2 because the implicit object counts as argument 1.
  [[gnu::format(printf, 2, 3)]] LogLine& add(const char* format, ...) {
    std::fputc(' ', file_);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file_, format, arguments);
    va_end(arguments);
    return *this;
  }

  // A negative time prints as its unsigned 64-bit value: -1 becomes 18446744073709551615.
  LogLine& addTime(int64_t time) { return add("%" PRIu64, static_cast<uint64_t>(time)); }
  LogLine& addSample(const Vector3& value, int64_t time) {
    return addTime(time).add("%.20lf %.20lf %.20lf", value.x, value.y, value.z);
  }
  // Writes a corner and a size: sx 100 and ex 300 give 100 and 200.
  LogLine& addRegion(const nadrel_MovieStabilizer_Rect& region) {
    return add("%u %u %u %u", region.sx, region.sy, wrappingSub(region.ex, region.sx),
               wrappingSub(region.ey, region.sy));
  }

 private:
  std::FILE* file_;
};

/// The file is named for the local time and the delay.
std::FILE* createLogFile(const char* directory, int32_t delay) {
  timespec now{};
  tm local{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || !localtime_r(&now.tv_sec, &local)) return nullptr;

  std::array<char, 512> path;
  // Microseconds are padded to six digits, so 5000000 ns gives 005000. A path that exceeds the
  // array is cut short.
  std::snprintf(path.data(), path.size(), "%s/%04d%02d%02d_%02d%02d%02d_%06ld_%d.txt", directory, local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000, delay);
  std::FILE* file = std::fopen(path.data(), "wb");
  if (file) std::fputs(kHeaderLine, file);
  return file;
}

int32_t loggedCameraId(const EngineState& state, int32_t slot) {
  return state.inputLog.deviceInfoGiven ? state.cameras[slot].deviceInfo.id : slot;
}

void logConfiguration(const EngineState& state, const CallStamp& stamp) {
  const InputLog& log = state.inputLog;
  LogLine(log, "V", stamp).add("%d", kRecordVersion);
  for (int32_t slot = 0; slot < state.cameras.count(); ++slot) {
    const auto& [values, name, id] = state.cameras[slot].deviceInfo;
    // The first two values are written in swapped order. The precision bounds the read of the
    // name, which may fill its array without a terminator.
    LogLine(log, "S", stamp)
        .add("%.20f %.20f %.20f %f %f", values[1], values[0], values[2], values[3], values[4])
        .add("%.*s %d", static_cast<int>(sizeof name), name, loggedCameraId(state, slot));
    LogLine(log, "HA", stamp).add("%X", state.cameras[slot].hallAxes.hallConfig());
  }
  LogLine(log, "IA", stamp).add("%X", state.settings.imuAxes.imuConfig());
}

void logSatMatrix(const InputLog& log, const CallStamp& stamp, const SatRecord& sat) {
  // Named, so that the lock and the line last through the loop over the elements.
  LogLine line(log, "M", stamp);
  line.add("%u %u %.10lf %.10lf", sat.definedSize.width, sat.definedSize.height, sat.origin.x, sat.origin.y);
  for (const double element : sat.matrix) line.add("%.10lf", element);
}

void logImageRecord(const EngineState& state, const CallStamp& stamp) {
  const FrameMetadata& frame = state.frame;
  LogLine(state.inputLog, "I", stamp)
      .addTime(frame.scanTimestamp)
      .addTime(frame.exposureTime)
      .add("0")
      .addTime(state.cameras.current().rollingShutterSkew)
      .add("%f %f", frame.focusDistance, frame.focalLength)
      .addRegion(frame.aeRegion)
      .addRegion(frame.afRegion)
      .addRegion(frame.awbRegion)
      .add("%u %.20f %.20f", loggedCameraId(state, state.cameras.currentSlot()), frame.preZoom, frame.totalZoom);
}

}  // namespace

CallStamp CallStamp::now(int32_t frameIndex) {
  timespec time{};
  clock_gettime(CLOCK_BOOTTIME, &time);
  // The cast widens the seconds first; in 32 bits the product would overflow from 3 s on.
  return {static_cast<uint64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec, static_cast<uint32_t>(frameIndex),
          static_cast<uint32_t>(nad_Thread_getId())};
}

void openInputLog(EngineState& state, const CallStamp& stamp) {
  InputLog& log = state.inputLog;
  // The log grows with every input and has no bound, so it is written only where the caller asked for it.
  if (!log.enabled) return;
  mkdir(log.directory.data(), 0777);  // Fails harmlessly where it exists.
  // A repeated call keeps the open file and writes the configuration to it again.
  if (!log.file) log.file = createLogFile(log.directory.data(), state.settings.delay);
  if (log.file) logConfiguration(state, stamp);
}

void closeInputLog(InputLog& log) {
  // The pointer is cleared as well, so a second close does nothing and later records are skipped.
  if (log.file) std::fclose(std::exchange(log.file, nullptr));
}

void logImuSample(const InputLog& log, const CallStamp& stamp, const char* tag, const Vector3& value, int64_t time) {
  if (log.file) LogLine(log, tag, stamp).addSample(value, time);
}

void logHallSample(const InputLog& log, const CallStamp& stamp, const Vector3& value, int64_t time, int32_t camera) {
  if (log.file) LogLine(log, "H", stamp).addSample(value, time).add("%u", camera);
}

// Must run before the frame's step, which takes the pending face and may raise the total zoom.
void logFrame(EngineState& state, const CallStamp& stamp) {
  const InputLog& log = state.inputLog;
  if (!log.file) return;

  FrameMetadata& frame = state.frame;
  if (frame.face) LogLine(log, "F", stamp).addRegion(*frame.face);
  if (frame.sat) logSatMatrix(log, stamp, *frame.sat);
  if (const auto& crop = frame.preAppliedCrop) {
    LogLine(log, "R", stamp).add("%u %u %u %u", crop->sx, crop->sy, crop->ex, crop->ey);
  }
  logImageRecord(state, stamp);
  // Clearing the flag here keeps a rectangle from being logged twice even when no step follows, as
  // in idle mode.
  if (std::exchange(frame.validInputRectGiven, false)) {
    const nad_Rect& valid = state.core.validInputRect;
    LogLine(log, "B", stamp).add("%d %d %d %d", valid.left, valid.top, valid.right, valid.bottom);
  }
}

}  // namespace nadrel
