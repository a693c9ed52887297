/*
 * Blurs one plane in two passes over bands of rows. The first has saveNeighbours filter the two
 * rows above and below each band across into the band's workspace. The second has writeRows filter
 * the band's own rows across and combine five at a time down into the destination. Destination and
 * source may be the same memory because a band takes from the source only its own rows once
 * writing has begun. Each band has its own stretch of one heap array, which must last through both
 * passes.
 */
#include "imageproc/gaussian7x7.h"

#include <array>

#include "imageproc/heap_need.h"
#include "imageproc/plane_walk.h"
#include "imageproc/sample_sum.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/raw_double.h"
#include "runtime/math/rounding.h"

namespace nadrel {
namespace {

constexpr int kRadius = 2;
constexpr int kWindowRows = 2 * kRadius + 1;
// The centre tap reaches 2^15 for a very small sigma, which uint16_t still holds; one bit more
// would wrap it to 0.
constexpr int kTapBits = 15;
constexpr int kExtraBits = 5;  ///< Fraction bits of the rows between the two directions.
constexpr int32_t kMinRowsPerBand = 10;
/// The bands that the buffer queries make room for, whatever the pool.
constexpr int32_t kBandsAllowed = 8;
constexpr int32_t kBorderColumns = 4;

/// The weights at distances 0, 1 and 2. Over the whole window they add up to exactly 2^kTapBits.
using Taps = std::array<uint16_t, kRadius + 1>;

// Rounds the outer taps and gives the centre what remains, which keeps the sum exact. Sigma 1
// makes twiceVariance 2, near 0.6065 and far 0.1353; the taps are 13194, 8002 and 1785, and 13194
// + 2 x (8002 + 1785) = 32768.
Taps tapsFor(double twiceVariance) {
  constexpr int32_t kOne = 1 << kTapBits;
  const double near = nad_RawDouble_exp(-1.0 / twiceVariance);
  const double far = nad_RawDouble_exp(-4.0 / twiceVariance);
  const double sum = far + near + 1.0 + near + far;
  const auto nearTap = static_cast<uint16_t>(kOne * near / sum + 0.5);
  const auto farTap = static_cast<uint16_t>(kOne * far / sum + 0.5);
  return {static_cast<uint16_t>(kOne - 2 * (nearTap + farTap)), nearTap, farTap};
}

/// The weighted sum of valueAt(-2) to valueAt(2).
template <typename Sum, typename ValueAt>
Sum exactSum(Taps taps, ValueAt valueAt) {
  return Sum{taps[0]} * valueAt(0) + Sum{taps[1]} * (valueAt(-1) + valueAt(1)) +
         Sum{taps[2]} * (valueAt(-2) + valueAt(2));
}

/// The same over 2^kBits, each product truncated by itself: 8-bit images then never leave 16-bit lanes.
template <int kBits, typename ValueAt>
uint16_t truncatedSum(Taps taps, ValueAt valueAt) {
  // The shift stays within 16 bits: across, a pair of samples is at most 510 << 6 = 32640, and
  // down, a pair of row values is at most 16320 << 1 = 32640. Truncation loses less than 3 in each
  // direction, so less than 6 of the 32 units in one grey level, and the final rounding still
  // leaves flat areas unchanged.
  const auto weigh = [](uint16_t tap, uint16_t value) { return multiplyHigh(tap, value << (16 - kBits)); };
  return weigh(taps[0], valueAt(0)) + weigh(taps[1], valueAt(-1) + valueAt(1)) +
         weigh(taps[2], valueAt(-2) + valueAt(2));
}

template <typename Sample, int kChannels>
void filterAcross(SampleSum<Sample>* __restrict out, const Sample* row, ptrdiff_t width, Taps taps) {
  constexpr int kBits = kTapBits - kExtraBits;
  const auto filterBorder = [&](ptrdiff_t begin, ptrdiff_t end) {
    for (ptrdiff_t i = begin * kChannels; i < end * kChannels; ++i) {
      out[i] = shiftRounded<kBits>(exactSum<uint32_t>(taps, [&](int k) {
        // Clamps whole pixels and adds the channel afterwards, so a neighbour beyond the edge
        // keeps its channel: with two channels, sample 1 at k = -2 reads sample 1 itself.
        return row[std::clamp<ptrdiff_t>(i / kChannels + k, 0, width - 1) * kChannels + i % kChannels];
      }));
    }
  };

  // Narrow rows are all border: at width 6 both limits are 4, and the border calls take columns 0
  // to 3 and 4 to 5. For 8-bit samples the border rounds where the inside truncates, so
  // kBorderColumns affects the output.
  const ptrdiff_t innerBegin = std::min<ptrdiff_t>(kBorderColumns, width);
  const ptrdiff_t innerEnd = std::max(innerBegin, width - kBorderColumns);
  filterBorder(0, innerBegin);
  for (ptrdiff_t i = innerBegin * kChannels; i < innerEnd * kChannels; ++i) {
    const auto neighbour = [&](int k) { return row[i + k * kChannels]; };
    if constexpr (sizeof(Sample) == 1) {
      out[i] = truncatedSum<kBits>(taps, neighbour);
    } else {
      out[i] = shiftRounded<kBits>(exactSum<uint32_t>(taps, neighbour));
    }
  }
  filterBorder(innerEnd, width);
}

template <typename Sample>
void filterDown(Sample* __restrict out, std::array<const SampleSum<Sample>*, kWindowRows> rows, ptrdiff_t count,
                Taps taps) {
  for (ptrdiff_t i = 0; i < count; ++i) {
    const auto neighbour = [&](int k) { return rows[kRadius + k][i]; };
    if constexpr (sizeof(Sample) == 1) {
      out[i] = static_cast<Sample>(shiftRounded<kExtraBits>(truncatedSum<kTapBits>(taps, neighbour)));
    } else {
      // 32768 times a row value of up to 65535 x 32 takes 36 bits.
      out[i] = static_cast<Sample>(shiftRounded<kTapBits + kExtraBits>(exactSum<uint64_t>(taps, neighbour)));
    }
  }
}

/// One band's share of the blur. Its workspace holds source rows filtered across: a ring for the window, and the rows
/// below the band.
template <typename Sample, int kChannels>
struct BandBlur {
  static constexpr int kWorkspaceRows = kWindowRows + kRadius;

  PlaneView<Sample> destination;
  PlaneView<const Sample> source;
  Taps taps;
  Band rows;
  SampleSum<Sample>* workspace;

  /// Reads the rows that belong to other bands. In place, every band must have done so before any band writes.
  void saveNeighbours() const {
    for (int k = 0; k < kRadius; ++k) {
      load(rows.begin - 1 - k);
      load(rows.end + k);
    }
  }

  // Loads run two rows ahead of the row being written, so in place a source row is read before it
  // is overwritten. They stop at rows.end because another band may already have written the rows
  // after it; saveNeighbours has loaded those.
  void writeRows() const {
    int32_t nextToLoad = rows.begin;
    for (int32_t y = rows.begin; y < rows.end; ++y) {
      while (nextToLoad <= y + kRadius && nextToLoad < rows.end) load(nextToLoad++);
      filterDown(destination.row(y), {slot(y - 2), slot(y - 1), slot(y), slot(y + 1), slot(y + 2)}, rowLength(), taps);
    }
  }

  ptrdiff_t rowLength() const { return ptrdiff_t{source.width()} * kChannels; }

  // Rows before the band's end share a ring of five slots; the two below have slots of their own,
  // which the ring cannot overwrite. For a band of rows 10 to 19, rows 8 and 9 lie in slots 0 and
  // 1, and row 13 replaces row 8 when row 11 is written, which reaches up only to row 9. Adding
  // kRadius keeps the remainder from going negative for rows -2 and -1.
  SampleSum<Sample>* slot(int32_t y) const {
    return workspace + rowLength() * (y < rows.end ? (y + kRadius) % kWindowRows : kWindowRows + (y - rows.end));
  }

  void load(int32_t y) const { filterAcross<Sample, kChannels>(slot(y), source.clampedRow(y), source.width(), taps); }
};

template <typename Sample, int kChannels>
NAD_NODISCARD nad_Result blur(const nad_ImageProc2* proc, const nad_Image* destination, const nad_Image* source,
                              double sigma) {
  using Blur = BandBlur<Sample, kChannels>;
  // Only the square counts, so a negative sigma blurs like its absolute value.
  const double twiceVariance = (sigma + sigma) * sigma;
  if (!proc || !destination || !source || !haveSameSize(*destination, *source) || !(twiceVariance > 0)) {
    return NADREL_ERROR_PARAM;
  }
  // Comes before the plane check, so an empty image succeeds even without memory.
  if (isEmpty(*source)) return NADREL_OK;
  if (!hasPlanes(*destination, 1) || !hasPlanes(*source, 1)) return NADREL_ERROR_PARAM;

  // 45 rows and 6 workers make 4 bands; fewer than 10 rows still make one.
  const int32_t bandCount =
      std::clamp(source->height / kMinRowsPerBand, 1, std::min(nad_Pel_getNumberOfWorkers(proc->pel), kBandsAllowed));
  const int64_t valuesPerBand = int64_t{source->width} * kChannels * Blur::kWorkspaceRows;
  const HeapArray<SampleSum<Sample>> workspace(proc->heap, valuesPerBand * bandCount);
  if (!workspace) return NADREL_ERROR_MALLOC;

  const Taps taps = tapsFor(twiceVariance);
  // The first forEachBand returns when its bands have ended, and this is the barrier that blurring
  // in place needs. Both passes cut the same bands, so each index finds the rows it saved.
  for (const auto pass : {&Blur::saveNeighbours, &Blur::writeRows}) {
    NAD_TRY(forEachBand(proc->pel, source->height, bandCount, [&](Band rows, int32_t index) {
      const Blur band = {PlaneView<Sample>(*destination), PlaneView<const Sample>(*source), taps, rows,
                         &workspace[index * valuesPerBand]};
      (band.*pass)();
    }));
  }
  return NADREL_OK;
}

}  // namespace

nad_Result nad_ImageProc2_filterGaussianBlur7x7_uint8(nad_ImageProc2* proc, nad_Image* destination,
                                                      const nad_Image* source, double sigma) {
  return blur<uint8_t, 1>(proc, destination, source, sigma);
}

nad_Result nad_ImageProc2_filterGaussianBlur7x7_uint16(nad_ImageProc2* proc, nad_Image* destination,
                                                       const nad_Image* source, double sigma) {
  return blur<uint16_t, 1>(proc, destination, source, sigma);
}

nad_Result nad_ImageProc2_filterGaussianBlur7x7_uint88(nad_ImageProc2* proc, nad_Image* destination,
                                                       const nad_Image* source, double sigma) {
  return blur<uint8_t, 2>(proc, destination, source, sigma);
}

nad_Result nad_ImageProc2_filterGaussianBlur7x7_uint1616(nad_ImageProc2* proc, nad_Image* destination,
                                                         const nad_Image* source, double sigma) {
  return blur<uint16_t, 2>(proc, destination, source, sigma);
}

uint32_t nad_ImageProc2_getBufferSizeForConvolution(int32_t width, int32_t height) {
  const auto need = [&](int32_t format) {
    return nad_ImageProc2_getBufferSizeWithFormatForConvolution(width, height, format);
  };
  return sumOfNeeds({largestNeed({need(kFormatUint8), need(kFormatUint16), need(kFormatUint1616)}), kHeapMargin});
}

uint32_t nad_ImageProc2_getBufferSizeWithFormatForConvolution(int32_t width, int32_t /*height*/, int32_t format) {
  // Ten rows for each band, at twice the size of the image's rows.
  constexpr uint32_t kImageRowsAllowed = 10 * kBandsAllowed * 2;
  if (!isOneOf(format, {kFormatUint8, kFormatUint16, kFormatUint88, kFormatUint1616})) return kInvalidBufferSize;
  return toNeed(int64_t{kImageRowsAllowed} * formatInfo(format).layout.planes[0].bytesPerUnit * width);
}

}  // namespace nadrel
