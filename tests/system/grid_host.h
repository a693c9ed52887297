// A camera service in grid mode on the sync channel, in front of simulated cameras.
#pragma once

#include <span>

#include "nadrel/video_stabilizer.h"
#include "support/test_engine.h"

namespace nadrel {

struct GridHostConfig {
  int delay = 10;
  bool hasSensors = true;
  std::function<bool(int64_t time)> losesSample = [](int64_t) { return false; };
};

/// Which lens a frame comes from, and how it is zoomed.
struct Framing {
  int lens = 0;
  double preZoom = 1;
  double totalZoom = 1;
};

/// A started stabiliser. Fails the running test unless uninit succeeds.
class GridHost {
 public:
  static constexpr int kNodesAcross = 17, kNodesDown = 9;
  static constexpr int kClipPercent = 80;

  /// The lenses are of one device, widest first, and must outlive the host. A lens's id is its index.
  GridHost(std::span<const sim::HandheldCamera> lenses, GridHostConfig config);
  GridHost(const GridHost&) = delete;
  GridHost& operator=(const GridHost&) = delete;
  ~GridHost();

  /// `image` must stay as it is until its frame is finished.
  nad_Result process(int frame, const sim::Frame& image, const Framing& framing = {});
  /// Of the frame that the last call finished.
  std::span<const nadrel_VideoStabilizer_Point> grid() const { return nodes_; }

 private:
  static void acquireMotion(int32_t type, int64_t start, int64_t end, nadrel_VideoStabilizer_SensorSamples* block,
                            void* self);
  static void acquireHall(int32_t lens, int64_t start, int64_t end, nadrel_VideoStabilizer_HallSamples* block,
                          void* self);
  template <typename Block>
  void fill(Block& block, const std::vector<sim::SensorSample>& samples) const;
  nad_Result init(const char* calibrationFile);

  std::span<const sim::HandheldCamera> lenses_;
  GridHostConfig config_;
  nadrel_VideoStabilizer stabilizer_{};
  void* context_ = NadrelVideoStabilizer_createContext(nullptr);
  std::vector<void*> sources_;  ///< A ring of the handles that the stabiliser may still use.
  std::array<nadrel_VideoStabilizer_Point, size_t{kNodesAcross} * kNodesDown> nodes_{};
};

}  // namespace nadrel
