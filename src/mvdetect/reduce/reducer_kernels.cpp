#include "mvdetect/reduce/reducer_kernels.h"

#include <array>
#include <type_traits>

#include "mvdetect/reduce/luma_reader.h"
#include "runtime/math/vector_loop.h"

namespace nadrel {
namespace {

/// In place of a kernel's ratio: it takes the ratio from its arguments.
constexpr int32_t kAnyRatio = 0;
constexpr int32_t kMaxFixedRatio = 4;

/// The two rows, or columns, that an output pixel samples.
struct Taps {
  int32_t first;
  int32_t second;
};

/// The taps lie a quarter and three quarters of the way across the pixel's footprint.
template <typename Reader>
constexpr Taps tapsOf(int32_t position, int32_t ratio) {
  const int32_t first = ratio * position + ratio / 4;
  const int32_t distance = 3 * ratio / 4 - ratio / 4;
  if (std::is_same_v<Reader, BlockLumaReader> && ratio >= 4) {
    // This sparse, the first pixel of a block can stand for all of it.
    return {first & ~1, (first & ~1) + (distance & ~1)};
  }
  return {first, first + distance};
}

template <typename Reader>
HWY_INLINE uint8_t reducePixel(const Reader& source, Taps columns, Taps rows) {
  const int32_t sum = source.at(columns.first, rows.first) + source.at(columns.second, rows.first) +
                      source.at(columns.first, rows.second) + source.at(columns.second, rows.second);
  return static_cast<uint8_t>(roundedQuarter(sum));
}

/// The pixels of one phase of kRatio from output pixel `x` on.
template <int32_t kRatio, int32_t kPhase, typename Reader>
HWY_INLINE LumaVector phaseOf(const Reader& source, int32_t x, int32_t row) {
  return source.template deinterleave<kRatio, kPhase>(kRatio * x, row);
}

/// reducePixel for lumaLanes() output pixels from `x` on.
template <int32_t kRatio, typename Reader>
HWY_INLINE LumaVector reducePixels(const Reader& source, int32_t x, Taps rows) {
  constexpr Taps kPhases = tapsOf<Reader>(0, kRatio);
  if constexpr (kRatio == 1) return phaseOf<kRatio, 0>(source, x, rows.first);
  const LumaVector upper = hn::Add(phaseOf<kRatio, kPhases.first>(source, x, rows.first),
                                   phaseOf<kRatio, kPhases.second>(source, x, rows.first));
  const LumaVector lower = hn::Add(phaseOf<kRatio, kPhases.first>(source, x, rows.second),
                                   phaseOf<kRatio, kPhases.second>(source, x, rows.second));
  return roundedQuarter(hn::Add(upper, lower));
}

/// reducePixels for byteLanes() output pixels of a byte plane, for a ratio whose taps are 3 or 4 bytes apart.
template <int32_t kRatio>
HWY_INLINE ByteVector reduceBytes(const ByteLumaReader& source, int32_t x, Taps rows) {
  constexpr Taps kPhases = tapsOf<ByteLumaReader>(0, kRatio);
  return roundedQuarter(source.deinterleaveBytes<kRatio, kPhases.first>(kRatio * x, rows.first),
                        source.deinterleaveBytes<kRatio, kPhases.second>(kRatio * x, rows.first),
                        source.deinterleaveBytes<kRatio, kPhases.first>(kRatio * x, rows.second),
                        source.deinterleaveBytes<kRatio, kPhases.second>(kRatio * x, rows.second));
}

template <typename Reader, int32_t kRatio>
NAD_NODISCARD nad_Result reduce(const nad_MvecDetectMulti2_Shrink_KernelArg& pass) {
  const int32_t ratio = kRatio == kAnyRatio ? pass.ratio : kRatio;
  const Reader source(*pass.source);
  const PlaneView<uint8_t> destination(*pass.destination);
  const nad_Rect area = dividedBy(pass.rect, ratio);

  for (int32_t y = area.top; y < area.bottom; ++y) {
    const Taps rows = tapsOf<Reader>(y, ratio);
    uint8_t* output = destination.row(y);
    int32_t x = area.left;
    if constexpr (std::is_same_v<Reader, ByteLumaReader> && (kRatio == 3 || kRatio == 4)) {
      x = lanes::forEachWholeVector(ByteLanes(), x, area.right, [&](int32_t first) {
        hn::StoreU(reduceBytes<kRatio>(source, first, rows), ByteLanes(), output + first);
      });
    }
    if constexpr (kRatio != kAnyRatio && !std::is_same_v<Reader, BlockLumaReader>) {
      x = lanes::forEachWholeVector(LumaLanes(), x, area.right, [&](int32_t first) {
        storeLuma(reducePixels<kRatio>(source, first, rows), output + first);
      });
    }
    for (; x < area.right; ++x) output[x] = reducePixel(source, tapsOf<Reader>(x, ratio), rows);
  }
  return NADREL_OK;
}

using KernelsByRatio = std::array<ReducerKernel, kMaxFixedRatio + 1>;

template <typename Reader>
constexpr KernelsByRatio kKernelsOf = {reduce<Reader, kAnyRatio>, reduce<Reader, 1>, reduce<Reader, 2>,
                                       reduce<Reader, 3>, reduce<Reader, 4>};

/// By LumaLayout, then by ratio.
constexpr std::array<KernelsByRatio, 3> nad_MvecDetectMulti2_Shrink_kernelTable = {
    kKernelsOf<ByteLumaReader>, kKernelsOf<WordLumaReader>, kKernelsOf<BlockLumaReader>};

}  // namespace

ReducerKernel selectReducerKernel(int32_t format, int32_t ratio) {
  const std::optional<LumaLayout> layout = lumaLayoutOf(format);
  if (!layout) return nullptr;
  const KernelsByRatio& kernels = nad_MvecDetectMulti2_Shrink_kernelTable[static_cast<size_t>(*layout)];
  return kernels[ratio >= 1 && ratio <= kMaxFixedRatio ? ratio : kAnyRatio];
}

}  // namespace nadrel
