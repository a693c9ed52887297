#pragma once

#include <platform/test_controls.h>

#include <deque>
#include <functional>
#include <optional>

#include "host/held_clock.h"
#include "host/scratch_directory.h"
#include "nadrel/video_stabilizer.h"
#include "sim/calibration_file.h"
#include "support/test_graphic_buffer.h"

namespace nadrel {

inline constexpr int32_t kCpuMode = NADREL_VIDEO_STABILIZER_MODE_CPU;
inline constexpr int32_t kGpuMode = NADREL_VIDEO_STABILIZER_MODE_GPU;
inline constexpr int32_t kGridMode = NADREL_VIDEO_STABILIZER_MODE_GRID;
inline constexpr int32_t kTestLensId = 7;

/// One frame's buffers, handles and context. The context's user data is the frame.
struct HostFrame {
  int index = 0;
  sim::Frame input;
  sim::Frame output;
  GraphicBufferPointer inputBuffer;  ///< In GPU mode only.
  GraphicBufferPointer outputBuffer;
  void* source = nullptr;
  void* destination = nullptr;
  void* context = nullptr;
  nadrel_VideoStabilizer_Metadata metadata{};

  nad_Result failCode() const;
  /// The context's grid.
  std::vector<nadrel_VideoStabilizer_Point> grid() const;
  /// What was drawn into the destination, in CPU or GPU mode.
  const sim::Frame& drawn();
};

/// What a host in grid mode would draw of `source`: the luma, by bilinear interpolation of the nodes and of the pixels.
sim::Frame warpAlongGrid(const HostFrame& result, const sim::Frame& source);

/// A camera service around the simulated camera. Change the public members before init. When it is destroyed it checks
/// that no reference to, lock on or EGLImage of a graphic buffer is left, and resets the system properties.
class TestHost {
 public:
  struct SampleRequest {
    int32_t type;
    int32_t lensId;  ///< For the hall sensor.
    int64_t start, end;
  };

  explicit TestHost(int32_t mode, int32_t delay = 0,
                    const sim::CameraSettings& settings = {.width = 320, .height = 192});
  ~TestHost();

  nad_Result init();
  /// init and start.
  nad_Result open();
  nad_Result uninit() { return NadrelVideoStabilizer_uninit(&engine); }

  /// Films the next frame.
  HostFrame& film();
  nad_Result process(HostFrame& frame);
  /// Films and processes frames, and expects each call to succeed.
  void run(int count);

  /// Opens the debug properties' gate, sends dumps to the scratch directory, and sets "debug.nadrel.<name>".
  void setDebugProperty(const std::string& name, int value) const;
  /// The one directory that the dumps went to, with a slash at its end.
  std::string dumpDirectory() const;

  const HeldClock clock;  ///< A frame's output follows from its input alone.
  const sim::HandheldCamera camera;
  const ScratchDirectory directory;
  std::vector<sim::LensCalibration> lenses;
  nadrel_VideoStabilizer_InitParams params;
  nadrel_VideoStabilizer_CallbackHandler handler;
  std::optional<int32_t> claimedSampleCount;  ///< Reported in place of the true count.
  std::function<void(HostFrame&)> onResult;   ///< Runs inside the result callback.

  nadrel_VideoStabilizer engine{};
  std::deque<HostFrame> frames;
  std::vector<SampleRequest> requests;
  std::vector<int> delivered;  ///< Frame indices, in the order of the result callbacks.

 private:
  template <typename Block>
  void fill(const std::vector<sim::SensorSample>& samples, Block& block) const;

  std::string calibrationPath_ = directory / "calibration.bin";
};

}  // namespace nadrel
