// A smoother fed from a simulated hand-held camera, as the engine feeds it.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "motion/camera_rotation.h"
#include "sim/handheld_camera.h"
#include "smoothing/deshaker.h"
#include "support/test_engine.h"
#include "support/test_heap.h"

namespace nadrel {

inline constexpr int32_t kRigInputWidth = 2400;
inline constexpr int32_t kRigInputHeight = 1350;
inline constexpr int32_t kRigOutputWidth = 1920;
inline constexpr int32_t kRigOutputHeight = 1080;
inline constexpr double kRigFocalLength = 1920;
/// Degrees; 9 pixels.
inline constexpr double kRigTremor = 0.27;

/// The camera's true orientation at each frame.
class Shot {
 public:
  Shot(const sim::HandMotion& motion, int frames) {
    static const sim::Scene scene = sim::Scene::uprightBars();
    const sim::HandheldCamera camera({.motion = motion}, scene);
    for (int frame = 0; frame < frames; ++frame)
      orientations_.push_back(camera.orientation(camera.exposureCentre(frame)));
  }

  int frames() const { return static_cast<int>(orientations_.size()); }

  nad_Mvec8Real motionInto(int frame) const {
    const Matrix3 turn = multiply(transposed(orientations_[frame]), orientations_[std::max(frame - 1, 0)]);
    return toMvec(toPixelSpace(turn, kRigFocalLength));
  }

  Vector3 gravityAt(int frame) const { return multiply(transposed(orientations_[frame]), Vector3{0, 9.8, 0}); }

  /// What an output point of a corrected frame shows, on a cylinder around the camera, in pixels.
  sim::Point sceneAt(int frame, const nad_Mvec8Real& correction, Point2d output = {}) const {
    const Point2d input = mapPoint(correction, output);
    const Vector3 ray = multiply(orientations_[frame], Vector3{input.x, input.y, kRigFocalLength});
    return {kRigFocalLength * std::atan2(ray.x, ray.z), kRigFocalLength * ray.y / std::hypot(ray.x, ray.z)};
  }

 private:
  std::vector<Matrix3> orientations_;
};

class SmootherRig {
 public:
  explicit SmootherRig(uint32_t heapSize = 2 << 20) : heap_(heapSize) {
    EXPECT_OK(nad_construct_Deshaker2(*this, heap_));
    EXPECT_OK(nad_Deshaker2_setFrameRate(*this, 30));
    EXPECT_OK(nad_Deshaker2_setFocalLength(*this, kRigFocalLength));
    EXPECT_OK(nad_Deshaker2_setFixLevel(*this, 4));
  }
  ~SmootherRig() { EXPECT_EQ(nad_destruct_Deshaker2(*this), NADREL_OK); }

  operator nad_Deshaker2*() const { return deshaker_.get(); }
  nad_Deshaker2* operator->() const { return deshaker_.get(); }
  TestHeap& heap() { return heap_; }

  nad_Result init(uint32_t algorithm, int32_t delay) {
    return nad_Deshaker2_init(*this, kRigInputWidth, kRigInputHeight, kRigOutputWidth, kRigOutputHeight, algorithm,
                              delay);
  }

  /// Adds a frame and returns the delayed frame's correction.
  nad_Mvec8Real add(const nad_Mvec8Real& motion) {
    if (deshaker_->algorithm == kDeshakerTrialError) deshaker_->state.trialError.readClock = clock;
    EXPECT_OK(nad_Deshaker2_addTimestamp(*this, time_ += 33'333'333));
    nad_Mvec8Real correction = {};
    EXPECT_EQ(nad_Deshaker2_deshake(*this, &correction, &motion), NADREL_OK);
    return correction;
  }

  /// The correction of each frame that has come out. `beforeFrame` gets the index of the frame about to go in.
  std::vector<nad_Mvec8Real> play(const Shot& shot, const std::function<void(int)>& beforeFrame = {}) {
    std::vector<nad_Mvec8Real> corrections;
    for (int frame = 0; frame < shot.frames(); ++frame) {
      if (beforeFrame) beforeFrame(frame);
      const nad_Mvec8Real correction = add(shot.motionInto(frame));
      if (frame >= deshaker_->delay) corrections.push_back(correction);
    }
    return corrections;
  }

  uint32_t failureCode() const {
    uint32_t code = 0;
    EXPECT_OK(nad_Deshaker2_getFailureCode(*this, &code));
    return code;
  }

  /// TrialError's clock. It stands still, so that results do not depend on the machine.
  uint32_t (*clock)(const nad_Timer*) = [](const nad_Timer*) { return 0U; };

 private:
  TestHeap heap_;
  std::unique_ptr<nad_Deshaker2> deshaker_ = std::make_unique<nad_Deshaker2>();
  int64_t time_ = 0;
};

inline bool keepsCropInside(const nad_Mvec8Real& correction) {
  for (const double x : {-kRigOutputWidth / 2.0, kRigOutputWidth / 2.0}) {
    for (const double y : {-kRigOutputHeight / 2.0, kRigOutputHeight / 2.0}) {
      const Point2d corner = mapPoint(correction, {x, y});
      if (!(std::abs(corner.x) <= kRigInputWidth / 2.0 && std::abs(corner.y) <= kRigInputHeight / 2.0)) return false;
    }
  }
  return true;
}

/// The motion of a camera whose picture moves by that many pixels.
inline nad_Mvec8Real turnBy(double x, double y, double roll = 0) {
  nad_Mvec8Real motion = {};
  EXPECT_OK(nad_Deshaker2_Util_Mvec8Real_composeRotation(&motion, 0, x, y, roll, kRigFocalLength));
  return motion;
}

}  // namespace nadrel
