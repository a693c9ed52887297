// The coarse stages at the size of a camera's preview: a jump of many pixels between frames is found once.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "filmed_scene.h"
#include "mvdetect/detector/detector.h"
#include "mvdetect/detector/matching_profile.h"
#include "mvdetect/match/coarse_shift_search.h"
#include "periodic_scene.h"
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

/// A detector that has only the exhaustive search of every older frame to catch a jump.
class ShiftSearchingDetector {
 public:
  explicit ShiftSearchingDetector(int32_t dof = kDofTranslation)
      : heap_(nad_MvecDetectMulti2_getBufferSize(kWidth, kHeight, kImages, 1, 256)) {
    EXPECT_OK(nad_construct_MvecDetectMulti2(&detector_, heap_));
    EXPECT_OK(nad_MvecDetectMulti2_setDof(&detector_, dof));
    EXPECT_OK(nad_MvecDetectMulti2_setBaseImageMatchingActivated(&detector_, 0));
    EXPECT_OK(nad_MvecDetectMulti2_setCoarsestMatchingActivated(&detector_, 1));
    EXPECT_OK(nad_MvecDetectMulti2_setFocalLength(&detector_, kWidth));
    EXPECT_OK(nad_MvecDetectMulti2_init(&detector_, kWidth, kHeight, kImages));
  }
  ~ShiftSearchingDetector() { EXPECT_OK(nad_destruct_MvecDetectMulti2(&detector_)); }

  /// The failure bits of the frame.
  uint32_t add(const TestImage& frame) {
    uint32_t bits = ~0u;
    EXPECT_OK(nad_MvecDetectMulti2_addImage(&detector_, frame.get()));
    EXPECT_OK(nad_MvecDetectMulti2_getFailureCode(&detector_, &bits));
    return bits;
  }

  /// How far the motion from the frame before lies from `truth`, at the corners.
  double missOf(const nad_Mvec8Real& truth) const {
    nad_Mvec8Real adjacent{};
    EXPECT_OK(nad_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(&detector_, &adjacent));
    return cornerDistance(adjacent, truth, kWidth, kHeight);
  }

 private:
  static constexpr int32_t kImages = 3;
  TestHeap heap_;
  nad_MvecDetectMulti2 detector_;
};

// Reduced 16 times, the scene is waves alone, and a whole shift that lines one crest up with another can beat the
// true one where that falls between two pixels. Vertical jumps in bands of 7 to 10, 21 to 29, 36 to 45, 53 to 61,
// 68 to 76 and 84 to 93 pixels had frames moved by up to 131 pixels the wrong way, with no failure bit.
TEST(CoarseSearch, ANearlyPeriodicSceneIsFollowedThroughEveryJumpWithinReach) {
  constexpr int32_t kFrames = 5;
  constexpr int32_t kLongestJump = 100;
  const NearPeriodicScene scene(kWidth, kHeight, kLongestJump * (kFrames - 1));
  for (const bool vertical : {true, false}) {
    std::vector<int32_t> missed;
    for (int32_t jump = 0; jump <= kLongestJump; ++jump) {
      ShiftSearchingDetector detector;
      bool isFollowed = true;
      for (int32_t frame = 0; frame < kFrames; ++frame) {
        const int32_t moved = jump * frame;
        const uint32_t bits = detector.add(scene.film(kWidth, kHeight, vertical ? 0 : moved, vertical ? moved : 0));
        const double step = frame == 0 ? 0 : jump;
        isFollowed = isFollowed && bits == 0 &&
                     detector.missOf(translationMvec({vertical ? 0 : step, vertical ? step : 0})) < 0.5;
      }
      if (!isFollowed) missed.push_back(jump);
    }
    EXPECT_TRUE(missed.empty()) << (vertical ? "vertical" : "horizontal")
                                << " jumps missed: " << testing::PrintToString(missed);
  }
}

/// A row of the rules by which the shift search weighs its best shift against its rivals on the finer layer and its
/// step's fit against what it can reach: frames that one branch of them decides, filmed moving by the same step every
/// frame.
struct SearchRuleCase {
  const char* branch;
  bool turnsAndZooms;  ///< 3 degrees and 5 % a frame about the centre, besides the jump; else the periodic scene.
  Point2d direction;
  int32_t dof;
  std::vector<int32_t> jumps;
  bool mayFlag;  ///< Whether a frame may come out flagged instead of right; none may come out wrong without a bit.
};

void PrintTo(const SearchRuleCase& c, std::ostream* out) { *out << c.branch; }

// Each row fails when its branch of the rules is left out or changed: the doubt branch (the periodic scene's frames
// that would come out wrong without a bit), the variance share of the alike branch (a repeating scene that keeps
// little of its variance, whose frames that share keeps right), the choice of the rivals of least mean (frames whose
// true shift the shallower rivals miss), the alike branch's demand that every candidate lie alike (a turn and zoom
// has one rival near its best, and the frames it flagged were right without the check of rivals), and the bound on
// what a step can reach (a projective fit tied to aliases stretched frames by hundreds of pixels without a bit).
class SearchRule : public testing::TestWithParam<SearchRuleCase> {};

TEST_P(SearchRule, DecidesItsFramesRightOrFlagsThem) {
  constexpr int32_t kFrames = 5;
  constexpr int32_t kLongestJump = 100;
  const SearchRuleCase& c = GetParam();
  const NearPeriodicScene scene(kWidth, kHeight, kLongestJump * (kFrames - 1));
  constexpr double kTurn = 3 * std::numbers::pi / 180;
  constexpr double kZoom = 1.05;
  const nad_Mvec8Real turnAndZoom = withOrigin(toMvec({kZoom * std::cos(kTurn), -kZoom * std::sin(kTurn), 0,
                                                       kZoom * std::sin(kTurn), kZoom * std::cos(kTurn), 0, 0, 0, 1}),
                                               {-kWidth / 2.0, -kHeight / 2.0});
  std::vector<std::string> missed;
  for (const int32_t jump : c.jumps) {
    ShiftSearchingDetector detector(c.dof);
    const nad_Mvec8Real shift = translationMvec(c.direction * jump);
    const nad_Mvec8Real step = c.turnsAndZooms ? shift * turnAndZoom : shift;
    nad_Mvec8Real moved = kIdentityMvec;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
      const auto offset = static_cast<int32_t>(jump * frame);
      const Point2d moves = c.direction * offset;
      const uint32_t bits = detector.add(
          c.turnsAndZooms ? filmScene(kWidth, kHeight, moved)
                          : scene.film(kWidth, kHeight, static_cast<int32_t>(moves.x), static_cast<int32_t>(moves.y)));
      const double miss = detector.missOf(frame == 0 ? kIdentityMvec : step);
      if (!(bits == 0 ? miss < 0.5 : c.mayFlag)) {
        missed.push_back(std::to_string(jump) + " frame " + std::to_string(frame));
      }
      moved = step * moved;
    }
  }
  EXPECT_TRUE(missed.empty()) << "jumps missed: " << testing::PrintToString(missed);
}

INSTANTIATE_TEST_SUITE_P(
    CoarseSearch, SearchRule,
    testing::Values(SearchRuleCase{"Doubt", false, {1, 1}, kDofTranslation, {5, 11}, true},
                    SearchRuleCase{"ShareOfAlike", false, {1, 1}, kDofTranslation, {99}, false},
                    SearchRuleCase{"DeepestRivals", false, {1, 1}, kDofTranslation, {84, 100}, false},
                    SearchRuleCase{"TurnAndZoom", true, {1, 0}, kDofProjective, {0, 2, 4, 6, 8, 10}, false},
                    SearchRuleCase{"MotionBeyondReach", false, {1, 1}, kDofProjective, {86, 94}, true}),
    [](const testing::TestParamInfo<SearchRuleCase>& row) { return row.param.branch; });

/// Independent random pixels with no period, that decorrelate within a pixel at every layer of the pyramid: frames up
/// to `width` x `height` moved by up to `reach` pixels right and down.
class RandomPixelScene {
 public:
  RandomPixelScene(int32_t width, int32_t height, int32_t reach)
      : reach_(reach), side_(width + reach), texels_(static_cast<size_t>(side_) * (height + reach)) {
    std::mt19937 random(12345);
    for (uint8_t& texel : texels_) texel = static_cast<uint8_t>(random() >> 24);
  }

  /// The frame in which the scene has moved by (dx, dy), 0 to `reach` pixels each, with sensor noise of a standard
  /// deviation of `noise` grey levels drawn from `seed`.
  TestImage film(int32_t width, int32_t height, int32_t dx, int32_t dy, double noise, uint32_t seed) const {
    TestImage image(width, height, kFormatUint8);
    std::mt19937 random(seed);
    // A normal distribution needs a positive deviation.
    std::normal_distribution<double> sensor(0, noise > 0 ? noise : 1);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const double texel = texels_[(y - dy + reach_) * side_ + x - dx + reach_];
        image.plane().at(x, y) =
            static_cast<uint8_t>(std::clamp(std::round(texel + (noise > 0 ? sensor(random) : 0)), 0.0, 255.0));
      }
    }
    return image;
  }

 private:
  int32_t reach_;
  int32_t side_;
  std::vector<uint8_t> texels_;
};

struct RandomPixelCase {
  const char* direction;
  int32_t x;
  int32_t y;
  int32_t dof;
  double noise;
};

/// Each direction at both degrees of freedom, with and without sensor noise: ctest runs the cases side by side.
std::vector<RandomPixelCase> randomPixelCases() {
  std::vector<RandomPixelCase> cases;
  for (const int32_t dof : {kDofTranslation, kDofProjective}) {
    for (const auto& [name, x, y] : {std::tuple{"Vertical", 0, 1}, {"Horizontal", 1, 0}, {"Diagonal", 1, 1}}) {
      for (const double noise : {0.0, 3.0}) cases.push_back({name, x, y, dof, noise});
    }
  }
  return cases;
}

/// As gtest prints the case after the test's name.
void PrintTo(const RandomPixelCase& c, std::ostream* out) {
  *out << c.direction << " jumps, dof " << c.dof << ", noise " << c.noise;
}

std::string nameOfRandomPixelCase(const testing::TestParamInfo<RandomPixelCase>& info) {
  const RandomPixelCase& c = info.param;
  return std::string(c.direction) + "_Dof" + std::to_string(c.dof) + (c.noise > 0 ? "_Noisy" : "");
}

class RandomPixels : public testing::TestWithParam<RandomPixelCase> {};

// On such a texture the true coarse shift rarely lines up with the finer layer's pixels, so its residual there lies
// near that of unrelated shifts; the check of rivals must leave the best alone then. Horizontal jumps of 6 and 10
// pixels used to lose the motion (bits 5 to 7 with the identity), others to raise the coarse search's bit.
TEST_P(RandomPixels, AreFollowedWithTheBestShift) {
  constexpr int32_t kFrames = 5;
  constexpr int32_t kLongestJump = 40;
  const RandomPixelCase c = GetParam();
  const RandomPixelScene scene(kWidth, kHeight, kLongestJump * (kFrames - 1));
  std::vector<int32_t> missed;
  for (const int32_t jump : {1, 3, 5, 6, 7, 9, 10, 19, 38, 40}) {
    ShiftSearchingDetector detector(c.dof);
    bool isFollowed = true;
    for (int32_t frame = 0; frame < kFrames; ++frame) {
      const int32_t moved = jump * frame;
      const uint32_t bits =
          detector.add(scene.film(kWidth, kHeight, c.x * moved, c.y * moved, c.noise, 100 * jump + frame));
      const double step = frame == 0 ? 0 : jump;
      isFollowed = isFollowed && bits == 0 && detector.missOf(translationMvec({c.x * step, c.y * step})) < 0.5;
    }
    if (!isFollowed) missed.push_back(jump);
  }
  EXPECT_TRUE(missed.empty()) << "jumps missed: " << testing::PrintToString(missed);
}

INSTANTIATE_TEST_SUITE_P(CoarseSearch, RandomPixels, testing::ValuesIn(randomPixelCases()), nameOfRandomPixelCase);

// Frames of two unrelated pictures have no shift between them; the search must say so rather than take the least
// unlike of many equally poor ones.
TEST(CoarseSearch, ACutToAnUnrelatedPictureIsReported) {
  const NearPeriodicScene otherScene(kWidth, kHeight, 0);
  const TestImage otherPictures[] = {filmScene(kWidth, kHeight, translationMvec({377, 211})),
                                     otherScene.film(kWidth, kHeight, 0, 0)};
  for (const double jump : {0.0, 10.0, 40.0, 77.0}) {
    for (const TestImage& other : otherPictures) {
      SCOPED_TRACE(testing::Message() << "jump " << jump << ", picture " << &other - otherPictures);
      ShiftSearchingDetector detector;
      for (int32_t frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(detector.add(filmScene(kWidth, kHeight, translationMvec({0, jump * frame}))), 0u);
      }
      EXPECT_NE(detector.add(other) & kFailureCoarseSearch, 0u);
    }
  }
}

/// The first shift of the search's spiral with the least mean absolute difference, found the plain way.
ShiftCost leastMeanShift(const LayerPair& pair, Shift predicted, int32_t radius) {
  ShiftCost best = ShiftCost::worstFor(pair.newest, predicted);
  const auto consider = [&](Shift offset) {
    const Shift shift{predicted.dx + offset.dx, predicted.dy + offset.dy};
    const Overlap overlap(pair.newest, pair.older, shift);
    const ShiftCost cost{shift, overlap.sum(kAbsoluteDifference), overlap.area()};
    if (cost.area > 0 && cost.sum * best.area < best.sum * cost.area) best = cost;
  };
  consider({0, 0});
  for (int32_t ring = 1; ring <= radius; ++ring) forEachOnRing(ring, consider);
  return best;
}

// The check of rivals makes the search finish more shifts than it needs to find the best, which must stay the same.
TEST(CoarseSearch, TheBestShiftStaysTheFirstOfTheLeastMeanWhetherOrNotRivalsAreChecked) {
  constexpr int32_t kSide = 24;
  const TestImage noise = TestImage::random(kSide, kSide, kFormatUint8, 3);
  const TestImage otherNoise = TestImage::random(kSide, kSide, kFormatUint8, 4);
  const TestImage picture = filmScene(kSide, kSide);
  const TestImage moved = filmScene(kSide, kSide, translationMvec({-2, 1}));
  TestImage flat(kSide, kSide, kFormatUint8);
  flat.fill(90);
  const TestImage finerNoise = TestImage::random(2 * kSide, 2 * kSide, kFormatUint8, 5);
  const LayerPair finer{*finerNoise, *finerNoise};
  const LayerPair pairs[] = {{*noise, *otherNoise}, {*picture, *moved}, {*flat, *flat}, {*noise, *flat}};
  for (const LayerPair& pair : pairs) {
    for (const Shift predicted : {Shift{0, 0}, Shift{1, -2}}) {
      SCOPED_TRACE(testing::Message() << "pair " << &pair - pairs << ", predicted " << predicted.dx << ", "
                                      << predicted.dy);
      const ShiftCost expected = leastMeanShift(pair, predicted, 4);
      for (const LayerPair* checked : {static_cast<const LayerPair*>(nullptr), &finer}) {
        TestHeap heap;
        CoarseShift found{};
        ASSERT_OK(searchCoarseShift(heap, pair, checked, predicted, 4, &found));
        EXPECT_EQ(found.best.shift.dx, expected.shift.dx);
        EXPECT_EQ(found.best.shift.dy, expected.shift.dy);
        EXPECT_EQ(found.best.sum, expected.sum);
        EXPECT_EQ(found.best.area, expected.area);
        if (checked) continue;
        EXPECT_TRUE(found.isUsable);
        EXPECT_EQ(found.shift.dx, expected.shift.dx);
        EXPECT_EQ(found.shift.dy, expected.shift.dy);
      }
    }
  }
}

/// The variance of onto - from over an overlap, each pixel taken one by one: count * count times it is exact in
/// integers, rounded once.
double plainDifferenceVariance(const nad_Image& from, const nad_Image& onto, Shift shift) {
  int64_t count = 0;
  int64_t sum = 0;
  int64_t squares = 0;
  for (int32_t y = 0; y < from.height; ++y) {
    for (int32_t x = 0; x < from.width; ++x) {
      const int32_t ontoX = x + shift.dx;
      const int32_t ontoY = y + shift.dy;
      if (ontoX < 0 || ontoX >= onto.width || ontoY < 0 || ontoY >= onto.height) continue;
      const int32_t difference =
          PlaneView<const uint8_t>(onto).at(ontoX, ontoY) - PlaneView<const uint8_t>(from).at(x, y);
      ++count;
      sum += difference;
      squares += difference * difference;
    }
  }
  return static_cast<double>(count * squares - sum * sum) / (static_cast<double>(count) * static_cast<double>(count));
}

// The coarse search takes a residual at or below its limit for the rule's alike test, and stops the sums of any above
// it: the two must meet at every value, the limit itself included.
TEST(CoarseSearch, TheEarlyStopOfAResidualKeepsEveryValueUpToItsLimitWhole) {
  const TestImage noise = TestImage::random(40, 30, kFormatUint8, 7);
  const TestImage otherNoise = TestImage::random(40, 30, kFormatUint8, 8);
  TestImage dim = TestImage::random(40, 30, kFormatUint8, 9);
  changePixels(dim, [](int32_t pixel, int32_t, int32_t) { return pixel / 8 + 100; });
  const LayerPair pairs[] = {{*noise, *otherNoise}, {*noise, *noise}, {*noise, *dim}};
  for (const LayerPair& pair : pairs) {
    for (const Shift shift : {Shift{0, 0}, Shift{3, -2}, Shift{-11, 7}, Shift{39, 29}}) {
      SCOPED_TRACE(testing::Message() << "pair " << &pair - pairs << ", shift " << shift.dx << ", " << shift.dy);
      const Overlap overlap(pair.newest, pair.older, shift);
      const double whole = overlap.differenceVarianceUnlessAbove(std::numeric_limits<double>::infinity());
      EXPECT_EQ(whole, plainDifferenceVariance(pair.newest, pair.older, shift));
      for (const double limit :
           {whole, std::nextafter(whole, 0.0), std::nextafter(whole, INFINITY), 0.0, whole / 1.25, 1.25 * whole}) {
        const double expected = whole <= limit ? whole : std::numeric_limits<double>::infinity();
        EXPECT_EQ(overlap.differenceVarianceUnlessAbove(limit), expected) << "limit " << limit;
      }
    }
  }
}

// Where the finer layer has no contrast, every candidate matches it equally well, at a residual of 0, and nothing
// tells the best from its rivals: the search must say so rather than take one of them.
TEST(CoarseSearch, AFinerLayerWithoutContrastLeavesTheSearchUnusable) {
  constexpr int32_t kSide = 24;
  const TestImage noise = TestImage::random(kSide, kSide, kFormatUint8, 3);
  const TestImage otherNoise = TestImage::random(kSide, kSide, kFormatUint8, 4);
  TestImage flat(2 * kSide, 2 * kSide, kFormatUint8);
  flat.fill(90);
  const LayerPair coarse{*noise, *otherNoise};
  const LayerPair finer{*flat, *flat};
  TestHeap heap;
  CoarseShift found{};
  ASSERT_OK(searchCoarseShift(heap, coarse, &finer, {0, 0}, 4, &found));
  EXPECT_FALSE(found.isUsable);
}

}  // namespace
}  // namespace nadrel
