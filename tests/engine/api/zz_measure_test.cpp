// Temporary measurement, not to be committed.
#include <cstdio>

#include "engine/api/state.h"
#include "support/test_engine.h"

namespace nadrel {
namespace {

TEST(ZzMeasure, ImagesOnlyShakeLeft) {
  struct Case {
    const char* name;
    sim::HandMotion motion;
  };
  const Case cases[] = {{"still", {.tremor = 0.3}},
                        {"walk", {.tremor = 0.3, .walking = 1}},
                        {"pan", {.tremor = 0.3, .panPerSecond = 10}}};
  for (const Case& c : cases) {
    sim::CameraSettings settings = smallCamera();
    settings.motion = c.motion;
    const sim::HandheldCamera camera(settings);
    // Filmed once per motion, so both stabiliser types get the same pictures and their figures can
    // be compared.
    const Clip clip = filmClip(camera, 90);
    const double shake = shakeOfClip(clip);
    for (const uint32_t type : {NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB}) {
      // A fresh engine per type, so that nothing kept from one run carries over into the next.
      TestEngine engine(camera, {.mode = NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO, .delay = 15, .type = type});
      const Clip out = engine.run(clip);
      // Nothing is asserted here. The last figure is the shake left as a share of the input's: 2
      // px left of 8 px prints 25.0%.
      std::printf("MEASURE %s type %u: input %.4f px, left %.4f px (%.1f%%)\n", c.name, type, shake, shakeOfClip(out),
                  100 * shakeOfClip(out) / shake);
    }
  }
}

}  // namespace
}  // namespace nadrel
