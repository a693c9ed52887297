// The direct path's sharpening: each sample moves toward the nearer of the extremes around it, which steepens an edge
// without any overshoot.

#include "image/descriptor/scoped_image.h"
#include "render/multiframe/local_extreme.h"
#include "render/multiframe/reciprocal.h"
#include "render/multiframe/stages.h"
#include "render/resample/row_bands.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

constexpr int32_t kSharpeningBandsPerFrame = 16;

/// The pulled value has this many bits below the level.
constexpr int kPullBits = 5;

/// A sample keeps one part in 2^bits of itself: an eighth in whole groups of 8-bit columns, elsewhere a 32nd.
constexpr int kGroupedBlendBits = 3;
constexpr int kBlendBits = 5;
constexpr int32_t kGroupColumns = 8;

/// Half a level for the grouped blend. The other blend adds the same, which is an eighth of a level there.
constexpr int32_t kBlendBias = 128;

NAD_NODISCARD nad_Result drawExtreme(const nad_FineRenderer& renderer, Extreme extreme,
                                     const nad_FineRenderer_Interpolator& interpolator, nad_Image& dst,
                                     const nad_Image& luma, const nad_Renderer2_Grid& grid) {
  ScopedImage extremes(renderer.heap);
  NAD_TRY(takeLocalExtreme(*extremes, luma, extreme, kDiscOfRadius3));
  return resampleAlongGrid(interpolator, dst, *extremes, grid, renderer.workRect.left, renderer.workRect.top);
}

/// The mean of the two extremes, each weighted by the squared distance to the other.
template <typename Sample>
int32_t pulledValue(int32_t sample, int32_t maximum, int32_t minimum) {
  constexpr bool kIsNarrow = sizeof(Sample) == 1;
  using Product = std::conditional_t<kIsNarrow, int32_t, int64_t>;
  const auto weightOf = [](int32_t distance) {
    return 1 + (kIsNarrow ? distance * distance : (distance >> 8) * (distance >> 8) >> 1);
  };
  const int32_t towardMinimum = weightOf(maximum - sample);
  const int32_t towardMaximum = weightOf(sample - minimum);
  const int32_t total = towardMinimum + towardMaximum;
  const Product sum = Product{towardMinimum} * minimum + Product{towardMaximum} * maximum + total / 2;
  return static_cast<int32_t>(shiftRounded<kReciprocalBits - kPullBits>(sum * reciprocalOf(total)));
}

template <int BlendBits, typename Sample>
void sharpenColumns(Sample* __restrict luma, const Sample* maxima, const Sample* minima, Band columns) {
  for (int32_t x = columns.begin; x < columns.end; ++x) {
    const int32_t pulled = pulledValue<Sample>(luma[x], maxima[x], minima[x]);
    luma[x] = static_cast<Sample>((((1 << BlendBits) - 1) * pulled + (luma[x] << kPullBits) + kBlendBias) >>
                                  (kPullBits + BlendBits));
  }
}

template <typename Sample>
void sharpenRows(const nad_FineRenderer& renderer, Band rows) {
  const PlaneView<Sample> luma(renderer.targets[kPlaneLuma]);
  const PlaneView<const Sample> maxima(renderer.maximumImage);
  const PlaneView<const Sample> minima(renderer.minimumImage);
  const int32_t grouped = sizeof(Sample) == 1 ? roundDown(luma.width(), kGroupColumns) : 0;
  for (int32_t y = rows.begin; y < rows.end; ++y) {
    sharpenColumns<kGroupedBlendBits>(luma.row(y), maxima.row(y), minima.row(y), {0, grouped});
    sharpenColumns<kBlendBits>(luma.row(y), maxima.row(y), minima.row(y), {grouped, luma.width()});
  }
}

int32_t bandCountOf(const nad_FineRenderer& renderer) {
  return rowBandCount(renderer.pool, renderer.targets[kPlaneLuma], kSharpeningBandsPerFrame);
}

}  // namespace

nad_Result nad_FineRenderer_dilateLumaItem(nad_FineRenderer* renderer, const nad_Image* luma,
                                           const nad_Renderer2_Grid* grid) {
  return drawExtreme(*renderer, Extreme::kMaximum, renderer->maximumInterpolator, renderer->maximumImage, *luma, *grid);
}

nad_Result nad_FineRenderer_erodeLumaItem(nad_FineRenderer* renderer, const nad_Image* luma,
                                          const nad_Renderer2_Grid* grid) {
  return drawExtreme(*renderer, Extreme::kMinimum, renderer->minimumInterpolator, renderer->minimumImage, *luma, *grid);
}

nad_Result nad_FineRenderer_sharpenBandItem(const nad_FineRenderer* renderer, int32_t band, const nad_PelWorkItem*) {
  const int32_t bandCount = bandCountOf(*renderer);
  if (band < 0 || band >= bandCount) return NADREL_ERROR_PARAM;
  const auto sharpen = renderer->layout.sampleFormat == kFormatUint8 ? sharpenRows<uint8_t> : sharpenRows<uint16_t>;
  sharpen(*renderer, bandOf(renderer->targets[kPlaneLuma].height, band, bandCount));
  return NADREL_OK;
}

nad_Result nad_FineRenderer_sharpenLumaItem(const nad_FineRenderer* renderer) {
  return parallelFor(renderer->pool, bandCountOf(*renderer),
                     [&](int32_t band) { return nad_FineRenderer_sharpenBandItem(renderer, band, nullptr); });
}

}  // namespace nadrel
