/*
 * Sharpens an 8-bit image by pushing each pixel away from its blurred value, then clamping it
 * between the lowest and highest source values around it. The extremes and the blur go from the
 * source into scratch images before the first output pixel is written, so source and destination
 * may be one image. The blur sums across each row into a ring of 16-bit rows, then down the ring.
 */
#include "render/multiframe/unsharp_mask.h"

#include "image/descriptor/plane_view.h"
#include "image/descriptor/scoped_image.h"
#include "render/multiframe/local_extreme.h"
#include "runtime/heap/heap_array.h"

namespace nadrel {
namespace {

constexpr int kBlurBits = 7;
constexpr int32_t kBlurTaps = 9;
constexpr int32_t kBlurRadius = kBlurTaps / 2;
// The weights add up to 128, or 1 << kBlurBits, so flat areas keep their value and a row sum is at
// most 128 * 255 = 32640, which fits 16 bits.
constexpr std::array<uint16_t, kBlurTaps> kBlurKernel = {1, 4, 13, 28, 36, 28, 13, 4, 1};

void blurAcross(uint16_t* __restrict out, const uint8_t* __restrict in, ptrdiff_t count) {
  for (ptrdiff_t x = 0; x < count; ++x) {
    uint16_t sum = 0;
    for (int tap = 0; tap < kBlurTaps; ++tap) sum += kBlurKernel[tap] * in[x + tap];
    out[x] = sum;
  }
}

void blurDown(uint8_t* __restrict out, const std::array<const uint16_t*, kBlurTaps> rows, ptrdiff_t count) {
  for (ptrdiff_t x = 0; x < count; ++x) {
    uint16_t sum = 1 << (kBlurBits - 1);
    // Each product loses its 7 extra bits before it is added, which keeps the sum in 16 bits. With
    // 255 everywhere it reaches 32640 + 64 = 32704, and 32704 >> 7 is 255 again.
    for (int tap = 0; tap < kBlurTaps; ++tap) sum += (kBlurKernel[tap] * rows[tap][x]) >> kBlurBits;
    out[x] = static_cast<uint8_t>(sum >> kBlurBits);
  }
}

}  // namespace

nad_Result nad_FineRenderer_SR_maxDiamond(const nad_FineRenderer_SR*, nad_Image* dst, const nad_Image* src) {
  return takeLocalExtreme(*dst, *src, Extreme::kMaximum, kDiamondOfRadius2);
}

nad_Result nad_FineRenderer_SR_minDiamond(const nad_FineRenderer_SR*, nad_Image* dst, const nad_Image* src) {
  return takeLocalExtreme(*dst, *src, Extreme::kMinimum, kDiamondOfRadius2);
}

nad_Result nad_FineRenderer_SR_blur9(const nad_FineRenderer_SR* stage, nad_Image* dst, const nad_Image* src) {
  if (src->width < kBlurTaps || src->height < kBlurTaps) return NADREL_OK;
  const ptrdiff_t count = src->width - 2 * kBlurRadius;
  // Nine rows suffice: row y overwrites row y - 9, which was last needed for the output made at y
  // - 1.
  const HeapArray<uint16_t> ring(stage->heap, kBlurTaps * count);
  if (!ring) return NADREL_ERROR_MALLOC;
  const auto slotOf = [&](int32_t y) { return &ring[y % kBlurTaps * count]; };

  // A row is written only once every row that needs it has entered the ring, which is what allows working in place.
  for (int32_t y = 0; y < src->height; ++y) {
    blurAcross(slotOf(y), PlaneView<const uint8_t>(*src).row(y), count);
    const int32_t top = y + 1 - kBlurTaps;
    if (top < 0) continue;
    std::array<const uint16_t*, kBlurTaps> rows;
    for (int tap = 0; tap < kBlurTaps; ++tap) rows[tap] = slotOf(top + tap);
    blurDown(&PlaneView<uint8_t>(*dst).at(kBlurRadius, top + kBlurRadius), rows, count);
  }
  return NADREL_OK;
}

nad_Result nad_FineRenderer_SR_unsharpMask(const nad_FineRenderer_SR* stage, nad_Image* dst, const nad_Image* src) {
  if (src->width < 3 || src->height < 3) return NADREL_OK;
  ScopedImage highest(stage->heap);
  ScopedImage lowest(stage->heap);
  ScopedImage blurred(stage->heap);
  NAD_TRY(nad_FineRenderer_SR_maxDiamond(stage, highest.get(), src));
  NAD_TRY(nad_FineRenderer_SR_minDiamond(stage, lowest.get(), src));
  NAD_TRY(nad_Image_copy(blurred.get(), src));  // Where the blur does not reach, there is nothing to add.
  NAD_TRY(nad_FineRenderer_SR_blur9(stage, blurred.get(), src));

  using Bytes = PlaneView<uint8_t>;
  const Bytes out(*dst), in(*src), high(*highest), low(*lowest), blur(*blurred);
  for (int32_t y = 1; y < in.height() - 1; ++y) {
    for (int32_t x = 1; x < in.width() - 1; ++x) {
      // The boost can leave the range of a byte, from -64 to 318, hence the signed 16 bits. A
      // pixel of 100 over a blur of 80 becomes 105, and if the highest neighbour is 103, the clamp
      // below makes it 103.
      const auto boosted = static_cast<int16_t>(in.at(x, y) + ((in.at(x, y) - blur.at(x, y)) >> 2));
      out.at(x, y) = static_cast<uint8_t>(std::min<int16_t>(std::max<int16_t>(boosted, low.at(x, y)), high.at(x, y)));
    }
  }
  return NADREL_OK;
}

}  // namespace nadrel
