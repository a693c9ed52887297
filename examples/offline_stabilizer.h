#pragma once

#include <nadrel/video_stabilizer.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "picture.h"
#include "sim/handheld_camera.h"
#include "stabilizer_setup.h"

/// Drives the library's offline channel with two lenses of one camera. Each frame travels in a slot of its own, with
/// its source, destination and context, which are the library's from process until the library gives the frame back on
/// its result thread. A failing call throws.
class OfflineStabilizer {
 public:
  static constexpr std::array<int32_t, 2> kLensIds = {0, 1};

  /// What came back.
  struct Tally {
    int handedIn = 0;
    int givenBack = 0;
    int givenBackTwice = 0;
    int outOfOrder = 0;
    int failed = 0;    ///< With a fail code other than 0.
    int gridless = 0;  ///< In grid mode, without a grid to warp by.
  };

  OfflineStabilizer(sim::HandheldCamera& camera, const std::filesystem::path& calibration,
                    const StabilizerSettings& settings);
  OfflineStabilizer(const OfflineStabilizer&) = delete;
  OfflineStabilizer& operator=(const OfflineStabilizer&) = delete;
  ~OfflineStabilizer();

  /// Films a frame into a free slot and hands it in. When every slot is in flight it waits for one to come back.
  /// `zoom` is the total zoom that the viewer is to see.
  void process(int frame, int32_t lensId, double zoom);

  /// Releases the stabiliser, which gives back the frames that still wait, and counts what came back.
  Tally finish();

 private:
  struct Slot {
    Slot(const sim::CameraSettings& camera, const StabilizerSettings& settings, size_t index);

    Picture source;
    Picture destination;
    std::unique_ptr<void, void (*)(void*)> context;
    int frame = -1;
    std::vector<nadrel_VideoStabilizer_Point> grid;  ///< In grid mode, the warp of the frame that came back.
  };

  /// The result callback, on the library's result thread. `user` is the stabiliser.
  static void frameBack(void* context, void* user);
  /// The sample callback; it answers for the camera.
  static void sensorData(int32_t type, int64_t start, int64_t end, nadrel_VideoStabilizer_SensorSamples* out,
                         void* user);

  void receive(Slot& slot);
  Slot& freeSlot();

  sim::HandheldCamera& camera_;
  const StabilizerSettings settings_;
  nadrel_VideoStabilizer handle_{};
  std::vector<std::unique_ptr<Slot>> slots_;

  std::mutex mutex_;  ///< Guards what follows, which the result thread writes.
  std::condition_variable slotBack_;
  std::deque<Slot*> free_;
  std::vector<int> timesBack_;  ///< For each frame handed in.
  int nextBack_ = 0;
  Tally tally_;
};
