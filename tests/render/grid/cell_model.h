// The cell kernels once more, written for plainness: one pixel at a time, every rule spelt out per family, and no code
// shared with the library. The tests hold the kernels to it, and the benchmarks measure them against it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "render/grid/cell_kernels.h"

namespace nadrel {

// Selects every rule of the model: byte layout, chroma position, rounding and blocks. The model
// does not read the images' own format field, so the caller must pass a family that fits them.
enum class Family {
  Uint8,
  Float,
  Semiplanar,
  SemiplanarHq,
  SemiplanarNearest,
  SemiplanarCopy,
  Planar,
  PlanarHq,
  PlanarCopy,
  Planar422,
  Float422,
  Yuyv,
  Uyvy
};

// General changes its steps with every row pair, Parallel keeps those of the top edge, and NoRot
// also takes the vertical step as 0.
enum class ModelShape { General, Parallel, NoRot };

// Draws one cell in pairs of rows. draw() sets the state of a row pair, which the helpers then
// read, so none of them is of use before it. The rectangle and image descriptors are copied, but
// the pixels remain the caller's. Sizes must be even and not zero.
class CellModel {
 public:
  CellModel(Family family, ModelShape shape, const nad_Renderer2_DrawRectArg& cell)
      : family_(family), shape_(shape), cell_(cell), rect_(*cell.rect), src_(*cell.src), dst_(*cell.dst) {
    // These families have a single rule for all three shapes.
    if (is(Float, Planar422, Float422)) shape_ = ModelShape::General;
  }

  void draw() {
    const double* corner = cell_.corners;
    const int height = rect_.height();
    // Positions are integers with 15 fraction bits, cut towards zero: 1.5 is 49152.
    const auto q15 = [](double value) { return static_cast<int>(value * 32768); };
    const int pairStepX = 2 * (q15(corner[4]) - q15(corner[0])) / height;
    pairStepY_ = 2 * (q15(corner[5]) - q15(corner[1])) / height;

    const bool raises = is(Uint8, Float, Semiplanar, Planar, Planar422, Float422);
    // Steps with 16 more fraction bits keep the small change from one row pair to the next. A step
    // of 1 is then 2^31, too large for int, hence the 64-bit values.
    const int shift = raises && shape_ == ModelShape::General ? 16 : 0;
    const auto step = [&](int from) {
      // The argument picks an edge and an axis: 0 and 1 are x and y along the top, 4 and 5 along
      // the bottom.
      return static_cast<int64_t>((corner[from + 2] - corner[from]) * (32768.0 * (1 << shift)) / rect_.width());
    };
    const int64_t changeX = shape_ == ModelShape::General ? 2 * (step(4) - step(0)) / height : 0;
    const int64_t changeY = shape_ == ModelShape::General ? 2 * (step(5) - step(1)) / height : 0;
    // Moves a negative vertical step one unit up after the shift: -3276.4 would be floored to
    // -3277 and becomes -3276, while an unshifted -3276 becomes -3275. The top edge alone decides
    // this for the whole cell.
    const int64_t raise = raises && step(1) < 0 ? 1 << shift : 0;
    const int64_t topStepX = step(0);
    const int64_t topStepY = step(1);

    for (int pair = 0; pair < height / 2; ++pair) {
      y_ = rect_.top + 2 * pair;
      sx_ = static_cast<int>((topStepX + pair * changeX) >> shift);
      sy_ = shape_ == ModelShape::NoRot ? 0 : static_cast<int>((topStepY + raise + pair * changeY) >> shift);
      // Lanes of a Parallel block use the step before it was raised, although block starts and
      // single pixels use the raised one.
      laneSy_ = shape_ == ModelShape::Parallel ? static_cast<int>(topStepY) : sy_;
      const int startX = q15(corner[0]) + pair * pairStepX;
      const int startY = q15(corner[1]) + pair * pairStepY_;
      is(SemiplanarCopy, PlanarCopy) ? copyRowPair(startX >> 15, startY >> 15) : drawRowPair(startX, startY);
    }
  }

  /// How many pixels of even rows were drawn in blocks.
  int blockPixels() const { return blockPixels_; }

 private:
  using enum Family;

  template <typename... Families>
  bool is(Families... families) const {
    return ((family_ == families) || ...);
  }

  bool isSemiplanar() const { return is(Semiplanar, SemiplanarHq, SemiplanarNearest, SemiplanarCopy); }
  bool is420() const { return isSemiplanar() || is(Planar, PlanarHq, PlanarCopy); }
  bool isInterleaved() const { return is(Yuyv, Uyvy); }
  int sampleBytes() const { return is(Float, Float422) ? 4 : 1; }

  /// Component 0 is luma. Outside the image: the nearest sample if `clamps`, or else null.
  uint8_t* sample(const nad_Image& image, int component, int x, int y, bool clamps) const {
    const int width = component == 0 ? image.width : (image.width + 1) / 2;
    const int height = component == 0 || !is420() ? image.height : (image.height + 1) / 2;
    // Writes come without clamping and skip a null, which clips the cell to the destination; reads
    // clamp and always get a sample.
    if (!clamps && (x < 0 || y < 0 || x >= width || y >= height)) return nullptr;
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    const auto at = [&](int plane, int byte) { return image.planes[plane] + y * image.pitches[plane] + byte; };
    // Components 1 and 2 are the first and second chroma bytes in memory order, whichever colour
    // that is. For Yuyv they are bytes 1 and 3 of a macropixel, for Uyvy bytes 0 and 2.
    if (is(Yuyv)) return at(0, component == 0 ? 2 * x : 4 * x + 2 * component - 1);
    if (is(Uyvy)) return at(0, component == 0 ? 2 * x + 1 : 4 * x + 2 * component - 2);
    if (isSemiplanar() && component > 0) return at(1, 2 * x + component - 1);
    return at(component, x * sampleBytes());
  }

  template <typename T>
  T luma(int x, int y) const {
    return *reinterpret_cast<const T*>(sample(src_, 0, x, y, true));
  }

  template <typename T>
  void putLuma(int x, int y, T value) const {
    if (uint8_t* out = sample(dst_, 0, x, y, false)) *reinterpret_cast<T*>(out) = value;
  }

  void copy(int component, int x, int y, int fromX, int fromY) const {
    uint8_t* out = sample(dst_, component, x, y, false);
    if (out) std::copy_n(sample(src_, component, fromX, fromY, true), sampleBytes(), out);
  }

  /// The chroma of the pixel pair at `x`, from the given columns of chroma row `row` (4:2:2: and the row below).
  void copyChroma(int x, int firstColumn, int secondColumn, int row) const {
    // In 4:2:0 one chroma row serves both luma rows; otherwise each row has its own.
    for (int line = 0; line < (is420() ? 1 : 2); ++line) {
      copy(1, x >> 1, is420() ? y_ >> 1 : y_ + line, firstColumn, row + line);
      copy(2, x >> 1, is420() ? y_ >> 1 : y_ + line, secondColumn, row + line);
    }
  }

  void copyRowPair(int column, int row) const {
    for (int i = 0; i < rect_.width(); ++i) {
      copy(0, rect_.left + i, y_, column + i, row);
      copy(0, rect_.left + i, y_ + 1, column + i, row + 1);
      if (i % 2 == 0) copyChroma(rect_.left + i, (column >> 1) + i / 2, (column >> 1) + i / 2, row >> 1);
    }
  }

  template <typename T>
  auto bilinear(int ix, int iy, int fx, int fy) const {
    using Sum = decltype(T() * 1);
    // The weights of both axes multiply to a total of 256, so a byte result is at most 65280
    // before the final shift. At the right edge, sample() repeats the last column for ix + 1.
    const auto line = [&](int y) { return luma<T>(ix, y) * Sum(16 - fx) + luma<T>(ix + 1, y) * Sum(fx); };
    return line(iy) * Sum(16 - fy) + line(iy + 1) * Sum(fy);
  }

  /// From a position in sixteenths of a pixel.
  void drawBilinear(int x, int x16, int y16, int rounding) const {
    // Planar422 holds the row at height - 3, so the two rows and the one below them stay inside.
    // The second output row is read exactly one source row lower with the same fraction, whatever
    // the vertical scale.
    const int iy = is(Planar422) ? std::max(std::min(y16 >> 4, src_.height - 3), 0) : y16 >> 4;
    for (int line = 0; line < 2; ++line) {
      if (is(Float, Float422)) {
        putLuma(x, y_ + line, bilinear<float>(x16 >> 4, iy + line, x16 & 15, y16 & 15) * 0.00390625F);
      } else {
        const int sum = bilinear<uint8_t>(x16 >> 4, iy + line, x16 & 15, y16 & 15);
        putLuma(x, y_ + line, static_cast<uint8_t>((sum + rounding) >> 8));
      }
    }
  }

  // The middle of a pixel pair: half a step for its second pixel plus half a pixel. In 4:2:0 the
  // vertical centre likewise adds half a row's step, a quarter of the step for two rows.
  int centreX(int posX) const { return posX + (sx_ >> 1) + 16384; }
  int centreY(int posY) const { return posY + (is420() ? pairStepY_ >> 2 : 0) + 16384; }

  void drawPixel(int x, int posX, int posY) const {
    if (is(SemiplanarNearest)) {
      copy(0, x, y_, (posX + 16384) >> 15, (posY + 16384) >> 15);
      copy(0, x, y_ + 1, (posX + 16384) >> 15, (posY + 16384 + pairStepY_ / 2) >> 15);
    } else {
      drawBilinear(x, posX >> 11, posY >> 11, 0);
    }
    // Chroma belongs to a pair and is written at its even pixel.
    if (x % 2 != 0 || is(Uint8, Float)) return;

    int column = is(Semiplanar, Planar) ? posX >> 16 : centreX(posX) >> 16;
    int row = is(Semiplanar, Planar) ? posY >> 16 : centreY(posY) >> (is420() ? 16 : 15);
    if (is(Planar422, Float422)) column = ((posX >> 15) + 1) >> 1;
    // Stops one row early because copyChroma() also reads the row below.
    if (is(Planar422)) row = std::max(std::min(row, src_.height - 2), 0);
    copyChroma(x, column, column, row);
  }

  int laneX(int lane) const {
    const bool roundsStep = is(SemiplanarNearest) && shape_ != ModelShape::NoRot;
    // Lane offsets are in sixteenths of a pixel and are cut per lane, not added up from pixel to
    // pixel. A step of 1, 32768, gives 16 x lane; 3276 gives 409 x 7 >> 8 = 11 for lane 7.
    return (((sx_ + (roundsStep ? 4 : 0)) >> 3) * lane) >> 8;
  }

  int laneY(int lane) const {
    if (is(SemiplanarNearest)) return (((laneSy_ + 4) >> 3) * lane) >> 8;
    // Adding 255 rounds a falling offset towards zero: for -3276, lane 1 has -410, which gives -1
    // and not -2.
    return ((laneSy_ >> 3) * lane + (laneSy_ < 1 && !isInterleaved() ? 255 : 0)) >> 8;
  }

  /// The chroma column of a lane, counted from the block's first.
  int laneChroma(int lane, int posX) const {
    const bool followsLuma = is(Semiplanar, Planar) || (isInterleaved() && shape_ == ModelShape::General);
    // One chroma sample spans 32 sixteenths of luma. Masking with 15 drops the odd whole pixel of
    // the start, masking with 31 keeps it.
    return ((followsLuma ? (posX >> 11) & 15 : (centreX(posX) >> 11) & 31) + laneX(lane)) >> 5;
  }

  bool blockRuns(int posX, int posY) const {
    // Eight steps must cover less than 15 source pixels, that is 1.875 each, and must not run
    // backwards.
    if (is(Float, Planar422, Float422) || sx_ < 0 || 8 * sx_ >= 491520) return false;
    if (is(Uint8, Semiplanar, Planar) && shape_ == ModelShape::General && std::abs(sy_) >= 8192) return false;
    const int half = is(SemiplanarNearest) ? 16384 : 0;
    // Whole source columns from the first lane to the last: half a pixel in at a step of 1, (8 +
    // 112) >> 4 = 7.
    const int kx = ((((posX + half) >> 11) & 15) + laneX(7)) >> 4;
    int ky = ((((posY + half) >> 11) & 15) + laneY(7)) >> 4;
    if (is(SemiplanarNearest)) {
      const int oddKy = ((((posY + half + pairStepY_ / 2) >> 11) & 15) + laneY(7)) >> 4;
      // The nearest family places its two rows separately, so the one reaching further decides.
      ky = std::abs(oddKy) > std::abs(ky) ? oddKy : ky;
    }
    return kx <= (is(Uint8) ? 14 : 11) && std::abs(ky) <= 1 && !isNearSourceEnd(posX + half, posY + half, kx, ky);
  }

  // Tells whether a block's wide reads would run past the end of a plane. The limits are pitches
  // and not widths, so padding alone can move a pixel from the truncating path to the rounding
  // one.
  bool isNearSourceEnd(int posX, int posY, int kx, int ky) const {
    const int ix = posX >> 15;
    const int iy = posY >> 15;
    const int height = src_.height;
    const int reach = kx <= 6 ? 7 : kx == 7 ? 8 : 15;
    const int chromaColumn = centreX(posX) >> 16;
    const int chromaReach = laneChroma(6, posX) >= 4 ? 15 : 7;
    if (isInterleaved()) {
      return (iy + 3 >= height && 2 * (ix + reach) + 1 >= src_.pitches[0]) ||
             ((centreY(posY) >> 15) + 2 >= height && 2 * (2 * chromaColumn + chromaReach) + 1 >= src_.pitches[0]);
    }
    // With height 32 and pitch 96, row 30 is refused from column 81 on, but not at column 80.
    const bool lastRows = iy + 2 >= height && ix + 15 >= src_.pitches[0];
    const bool gather = iy + (ky == 1 && kx >= 7 ? 4 : 3) >= height && ix + reach >= src_.pitches[0];
    if (is(Uint8)) return lastRows;
    if (is(Planar)) return lastRows || gather;
    if (!is(PlanarHq, SemiplanarHq))
      return lastRows || gather || (iy + 1 >= height && (ix & ~1) + 7 >= src_.pitches[1]);
    const bool lastChromaRow = std::min(centreY(posY) >> 15, height - 1) >> 1 == (height - 1) >> 1;
    return gather ||
           (lastChromaRow && (is(PlanarHq) ? chromaColumn + 7 : 2 * chromaColumn + chromaReach) >= src_.pitches[1]);
  }

  void drawBlock(int x, int posX, int posY) {
    blockPixels_ += 8;
    for (int lane = 0; lane < 8; ++lane) {
      if (is(SemiplanarNearest)) {
        const int column = (((posX + 16384) >> 11) + laneX(lane)) >> 4;
        copy(0, x + lane, y_, column, (((posY + 16384) >> 11) + laneY(lane)) >> 4);
        copy(0, x + lane, y_ + 1, column, (((posY + 16384 + pairStepY_ / 2) >> 11) + laneY(lane)) >> 4);
      } else {
        drawBilinear(x + lane, (posX >> 11) + laneX(lane), (posY >> 11) + laneY(lane), 128);
      }
      if (lane % 2 != 0 || is(Uint8)) continue;
      const int column = is(Semiplanar, Planar) ? posX >> 16 : centreX(posX) >> 16;
      const int row = is(Semiplanar, Planar) ? posY >> 16 : centreY(posY) >> (is420() ? 16 : 15);
      // Semiplanar takes its second chroma byte from the column of the following odd lane, so the
      // two bytes of a pair can come from different columns.
      copyChroma(x + lane, column + laneChroma(lane, posX), column + laneChroma(lane + is(Semiplanar), posX), row);
    }
  }

  int blockMargin() const {
    if (is(PlanarHq, SemiplanarHq)) return -8;
    // A margin of -8 lets a block end flush with the cell. With -16, used in the bottom right
    // corner of the destination, at least eight pixels are left to be drawn singly: for an end of
    // 48, the last block starts at 32.
    if (is(SemiplanarNearest, Yuyv, Uyvy)) return rect_.bottom < dst_.height || rect_.right < dst_.width ? -8 : -16;
    return rect_.bottom < dst_.height - 2 || rect_.right < dst_.width - 15 ? -8 : -16;
  }

  void drawRowPair(int startX, int startY) {
    const auto posX = [&](int x) { return startX + (x - rect_.left) * sx_; };
    const auto posY = [&](int x) { return startY + (x - rect_.left) * sy_; };
    const auto isValid = [&](int x) {
      // Leaves room for the right and lower neighbours that interpolation needs. Only the first
      // row of the pair is tested.
      return posX(x) >= 0 && posY(x) >= 0 && posX(x) <= (src_.width - 2) * 32768 &&
             posY(x) <= (src_.height - 2) * 32768;
    };
    int x = rect_.left;
    int end = rect_.right;
    // Trims in whole pairs, so that x stays even for chroma. The right side tests the position
    // just past the range.
    if (cell_.boundaryCheck && !is(SemiplanarNearest)) {
      while (x < end && !isValid(x)) x += 2;
      while (x < end && !isValid(end)) end -= 2;
    }
    // The first refused block ends them for this row pair; everything to its right is drawn
    // singly, even where a later block could run.
    for (; x <= end + blockMargin() && blockRuns(posX(x), posY(x)); x += 8) drawBlock(x, posX(x), posY(x));
    for (; x < end; ++x) drawPixel(x, posX(x), posY(x));
  }

  Family family_;
  ModelShape shape_;
  nad_Renderer2_DrawRectArg cell_;
  nad_Rect rect_;
  nad_Image src_;
  nad_Image dst_;
  int blockPixels_ = 0;
  // Source movement down the left edge over two rows, with 15 fraction bits.
  int pairStepY_ = 0;

  // Of the current row pair.
  int y_ = 0;
  // Source movement per destination pixel, with 15 fraction bits.
  int sx_ = 0;
  int sy_ = 0;
  int laneSy_ = 0;
};

}  // namespace nadrel
