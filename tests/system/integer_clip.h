// A shaky clip and its sensor samples that are the same bits on every machine.
#pragma once

#include "support/test_engine.h"

namespace nadrel {

/// Pictures and motion are worked out in integers. A sample is one quotient of two integers, which IEEE 754 fixes.
/// The lens is long enough for a turn to pass for a shift of the picture.
class IntegerClip {
 public:
  static constexpr int kFrames = 20;

  IntegerClip();

  /// Good for the clip's size and timing only.
  const sim::HandheldCamera& camera() const { return camera_; }
  const Clip& frames() const { return frames_; }

  /// Replaces every calibration value that TestEngine has computed.
  static void calibrate(nadrel_MovieStabilizer* engine);
  /// Samples, stamp and stabilize for one frame.
  nad_Result stabilize(TestEngine& engine, int frame) const;

 private:
  sim::HandheldCamera camera_;
  Clip frames_;
};

}  // namespace nadrel
