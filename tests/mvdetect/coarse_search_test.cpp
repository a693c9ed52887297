// The coarse stages at the size of a camera's preview: a jump of many pixels between frames is found once.
#include "filmed_scene.h"
#include "mvdetect/detector/detector.h"
#include "mvdetect/detector/matching_profile.h"
#include "support/test_engine.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

struct Flags {
  bool shiftSearch;  ///< The exhaustive search of every older frame.
  bool translation;  ///< The coarsest matcher's translation into the previous frame.
};

// The camera tilts by the same amount every frame, so every older frame of the window lies a multiple of it away.
TEST(CoarseSearch, EachCoarseStageAloneOrBothTogetherMeasureAVerticalJumpOnce) {
  for (const Flags flags : {Flags{true, false}, {false, true}, {true, true}}) {
    for (const int32_t images : {3, 4}) {
      for (const bool profile : {false, true}) {
        for (const double jump : {40.0, 60.0}) {
          SCOPED_TRACE(testing::Message() << "search " << flags.shiftSearch << ", translation " << flags.translation
                                          << ", " << images << " images, profile " << profile << ", jump " << jump);
          TestHeap heap(nad_MvecDetectMulti2_getBufferSize(kWidth, kHeight, images, 1, 256));
          nad_MvecDetectMulti2 detector;
          ASSERT_OK(nad_construct_MvecDetectMulti2(&detector, heap));
          if (profile) {
            EXPECT_OK(setAdjacentFrameProfile(&detector, {.reliabilitySensitivity = 0.6, .featureWindow = 3}));
          }
          EXPECT_OK(nad_MvecDetectMulti2_setBaseImageMatchingActivated(&detector, 0));
          EXPECT_OK(nad_MvecDetectMulti2_setCoarsestMatchingActivated(&detector, flags.shiftSearch));
          EXPECT_OK(nad_MvecDetectMulti2_setCoarsestMatching2Activated(&detector, flags.translation));
          EXPECT_OK(nad_MvecDetectMulti2_setFocalLength(&detector, kWidth));
          EXPECT_OK(nad_MvecDetectMulti2_init(&detector, kWidth, kHeight, images));
          for (int32_t frame = 0; frame < images + 2; ++frame) {
            const TestImage image = filmScene(kWidth, kHeight, translationMvec({0, jump * frame}));
            ASSERT_OK(nad_MvecDetectMulti2_addImage(&detector, image.get()));
            uint32_t bits = ~0u;
            EXPECT_OK(nad_MvecDetectMulti2_getFailureCode(&detector, &bits));
            EXPECT_EQ(bits, 0u) << frame;
            nad_Mvec8Real adjacent{};
            EXPECT_OK(nad_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(&detector, &adjacent));
            const nad_Mvec8Real truth = translationMvec({0, frame == 0 ? 0 : jump});
            EXPECT_LT(cornerDistance(adjacent, truth, kWidth, kHeight), 0.5) << frame;
          }
          EXPECT_OK(nad_destruct_MvecDetectMulti2(&detector));
        }
      }
    }
  }
}

}  // namespace
}  // namespace nadrel
