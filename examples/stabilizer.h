#pragma once

#include <nadrel/video_stabilizer.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "picture.h"
#include "sim/handheld_camera.h"
#include "stabilizer_setup.h"

/// Drives the library's sync channel with one camera. A failing call throws.
class Stabilizer {
 public:
  static constexpr int32_t kLensId = 0;

  Stabilizer(sim::HandheldCamera& camera, const std::filesystem::path& calibration, const StabilizerSettings& settings);
  Stabilizer(const Stabilizer&) = delete;
  Stabilizer& operator=(const Stabilizer&) = delete;
  ~Stabilizer();

  /// Hands in a frame, which must stay untouched until it comes out. From frame `delay` on, `destination` (in grid
  /// mode: the grid) receives the frame that was handed in `delay` calls earlier.
  void process(int frame, const Picture& source, const Picture& destination);

  /// In grid mode, the warp of the frame that came out last.
  const nadrel_VideoStabilizer_RenderGrid& grid();

 private:
  const sim::HandheldCamera& camera_;
  nadrel_VideoStabilizer handle_{};
  std::unique_ptr<void, void (*)(void*)> context_{NadrelVideoStabilizer_createContext(nullptr),
                                                  NadrelVideoStabilizer_destroyContext};
  std::vector<nadrel_VideoStabilizer_Point> nodes_;
  nadrel_VideoStabilizer_RenderGrid grid_{};
};
