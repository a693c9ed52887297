// The debug input log: a text file with one line for every input, from which a recording can be replayed. Each line
// begins with a tag, the boot-clock time, the frame index and the thread. Without an open file nothing is written.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "motion/point.h"

namespace nadrel {

struct nadrel_MovieStabilizer_State;

struct InputLog {
  std::FILE* file;
  std::array<char, 256> directory;
  bool enabled;
  bool deviceInfoGiven;  ///< Cameras are then named by their device id, not by their slot.
};

/// When, at which frame and on which thread an API call began.
struct CallStamp {
  uint64_t bootTime;
  uint32_t frameIndex;
  uint32_t thread;

  static CallStamp now(int32_t frameIndex);
};

/// Creates the file if it is wanted and records the configuration. A file that cannot be created is no failure.
void openInputLog(nadrel_MovieStabilizer_State& state, const CallStamp& stamp);
void closeInputLog(InputLog& log);

/// One sample as it was given. Any thread may call these.
void logImuSample(const InputLog& log, const CallStamp& stamp, const char* tag, const Vector3& value, int64_t time);
void logHallSample(const InputLog& log, const CallStamp& stamp, const Vector3& value, int64_t time, int32_t camera);

/// The metadata of the coming frame.
void logFrame(nadrel_MovieStabilizer_State& state, const CallStamp& stamp);

}  // namespace nadrel
