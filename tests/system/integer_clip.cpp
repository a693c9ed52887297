/*
 * Films a synthetic scene with a shaking camera and derives matching gyroscope samples. Both the
 * pictures and the rates come from poseAt, so they describe the same motion. Positions and angles
 * are fixed-point integers in units of kOne. The constructor films the whole clip; stabilize then
 * feeds an engine the samples up to a frame, its stamp and its picture, and expects the frames in
 * order from 0.
 */
#include "system/integer_clip.h"

namespace nadrel {
namespace {

constexpr int64_t kOne = 1 << 16;  ///< One pixel, or one radian.
constexpr int64_t kMillisecond = 1'000'000;
constexpr int64_t kSecond = 1000 * kMillisecond;
constexpr double kViewAngle = 30;
constexpr int64_t kFocalLength = 746;  ///< Of that angle across the small camera.

/// Two parabolas that look like a sine, from -kOne to kOne.
int64_t wave(int64_t time, int64_t periodInMilliseconds) {
  const int64_t period = periodInMilliseconds * kMillisecond;
  // From time 0 on, phase climbs from -kOne to just under kOne in each period. A quarter of the
  // way through it is -kOne / 2, which gives -kOne; halfway it is 0, which gives 0.
  const int64_t phase = time % period * 2 * kOne / period - kOne;
  return 4 * phase * (kOne - std::abs(phase)) / kOne;
}

/// Where the camera looks: pixels to the right and down, and radians clockwise.
struct Pose {
  int64_t x, y, roll;
};

Pose poseAt(int64_t time) {
  // A steady drift of 6 pixels a second, under a shake of at most 5 pixels sideways, 4 down or up
  // and 1/300 radian of roll.
  const int64_t pan = 6 * kOne * time / kSecond;
  return {3 * wave(time, 410) + 2 * wave(time, 170) + pan, 3 * wave(time, 290) + wave(time, 130),
          wave(time, 350) / 300};
}

/// Bilinear. The scene's texels are integers, and at a whole position it returns them as they are.
uint8_t sample(const sim::Scene& scene, int64_t x, int64_t y) {
  // Division and remainder round towards zero, so the split into texel and fraction holds only for
  // positions that are not negative.
  const int64_t left = x / kOne, top = y / kOne;
  const auto texel = [&](int64_t right, int64_t down) {
    return static_cast<int64_t>(scene.luma({static_cast<double>(left + right), static_cast<double>(top + down)}));
  };
  const auto alongRow = [&](int64_t down) { return texel(0, down) * (kOne - x % kOne) + texel(1, down) * (x % kOne); };
  // Each direction's weights add up to kOne, hence the division by its square. A quarter of the
  // way from a texel of 100 to one of 200 gives 125.
  return static_cast<uint8_t>((alongRow(0) * (kOne - y % kOne) + alongRow(1) * (y % kOne)) / (kOne * kOne));
}

sim::Frame film(const sim::Scene& scene, const sim::HandheldCamera& camera, int index) {
  constexpr int64_t kMiddle = 512 * kOne;  // Keeps every position positive.
  sim::Frame frame(camera.settings().width, camera.settings().height);
  for (int row = 0; row < frame.height; ++row) {
    const int64_t down = row - frame.height / 2;
    // A rolling shutter: each row has a pose of its own. The middle row is taken at the exposure's
    // centre, the top row half a readout earlier.
    const Pose pose = poseAt(camera.exposureCentre(index) + down * camera.settings().readout / frame.height);
    for (int column = 0; column < frame.width; ++column) {
      const int64_t right = column - frame.width / 2;
      // Rotation for small angles, where the sine is the angle and the cosine is 1, so no
      // floating-point function is needed.
      const uint8_t value = sample(scene, kMiddle + pose.x + right * kOne - down * pose.roll,
                                   kMiddle + pose.y + down * kOne + right * pose.roll);
      frame.luma()[row * frame.width + column] = value;
      // Two rows share one chroma row, so rows 4 and 5 both write row 2 and the odd one's values
      // remain.
      frame.chroma()[row / 2 * frame.width + column] = column % 2 == 0 ? value : 255 - value;
    }
  }
  return frame;
}

void addGyroscopeSample(nadrel_MovieStabilizer* engine, int64_t time) {
  // The change over the 1 ms around the sample, times 1000, is the rate per second. Dividing a
  // shift by the focal length makes it an angle: the drift of 6 pixels a second alone gives about
  // 0.008 radians a second. Roll is in radians already, so its radius is 1.
  const Pose before = poseAt(time - kMillisecond / 2), after = poseAt(time + kMillisecond / 2);
  const auto rate = [](int64_t step, int64_t radius) {
    return static_cast<double>(step * 1000) / static_cast<double>(radius * kOne);
  };
  EXPECT_OK(nadrel_MovieStabilizer_addGyroData(engine, rate(before.y - after.y, kFocalLength),
                                               rate(after.x - before.x, kFocalLength),
                                               rate(after.roll - before.roll, 1), time));
}

}  // namespace

IntegerClip::IntegerClip() : camera_(smallCamera()) {
  const sim::Scene scene;
  for (int frame = 0; frame < kFrames; ++frame) frames_.push_back(film(scene, camera_, frame));
}

void IntegerClip::calibrate(nadrel_MovieStabilizer* engine) {
  EXPECT_OK(nadrel_MovieStabilizer_setViewAngle(engine, NADREL_MOVIE_STABILIZER_ANGLE_HORIZONTAL, kViewAngle));
  // Too slight to matter to the picture, but it brings the lens model into play.
  EXPECT_OK(nadrel_MovieStabilizer_setLensDistortionCoeff(engine, 1.0 / 128, -1.0 / 512, 0, 0));
}

nad_Result IntegerClip::stabilize(TestEngine& engine, int frame) const {
  const int64_t period = camera_.settings().samplePeriod;
  // Each frame starts at the tick where the one before stopped, so no sample is repeated or
  // skipped. With a 5 ms period and ends at 33 and 66 ms, the ticks are 6 to 12, and the next
  // frame begins at 13. Frame 0 reaches further back to give the engine a lead.
  const int64_t first = engine.samplesEnd(frame == 0 ? -3 : frame - 1) / period;
  for (int64_t tick = first; tick < engine.samplesEnd(frame) / period; ++tick) {
    addGyroscopeSample(engine, tick * period);
    EXPECT_OK(nadrel_MovieStabilizer_addAccelerometerData(engine, 0, -9.8, 0, tick * period));
  }
  engine.stampFrame(frame);
  const nadrel_ImageDataEx current = recordOf(frames_[frame]);
  return nadrel_MovieStabilizer_stabilize(engine, &current);
}

}  // namespace nadrel
