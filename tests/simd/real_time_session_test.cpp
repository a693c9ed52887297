// A short session of the engine on the simulated camera, smoothed by RealTime: its plans run the constrained fit, and
// with it the ADMM iteration and the LU factorisation, as the engine calls them; the images and the sensors go through
// the engine's own vector code on the way.

#include <cstdio>

#include "support/test_engine.h"

namespace nadrel {
namespace {

TEST(RealTimeSession, SteadiesAHandheldCameraThroughALens) {
  constexpr int kFrames = 36;
  sim::CameraSettings settings = smallCamera();
  settings.distortion = 0.05;
  const sim::HandheldCamera camera(settings);
  const Clip clip = filmClip(camera, kFrames);
  const EngineConfig config = {.mode = NADREL_MOVIE_STABILIZER_MODE_HYBRID,
                               .type = NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME};
  TestEngine engine(camera, config);
  const Clip output = engine.run(clip);
  ASSERT_EQ(std::ssize(output), kFrames - config.delay);
  const double shareLeft = shakeOfClip(output) / shakeOfClip(clip);
  std::printf("%.3f of the shake left\n", shareLeft);
  EXPECT_LT(shareLeft, 0.1);
}

}  // namespace
}  // namespace nadrel
