#pragma once

#include <cstddef>
#include <cstdint>

#include "image/convert/channel_order.h"

namespace nadrel {

/// Which colour a pixel of a Bayer image sees. The tile of 2 x 2 repeats from the image's top-left pixel.
class BayerTile {
 public:
  /// Every Bayer family runs RGGB, GRBG, GBRG, BGGR, which counts through the four places of red in the tile.
  explicit constexpr BayerTile(int32_t format)
      : redX_((format - NADREL_IMAGE_FORMAT_BAYER8_RGGB) % 2),
        redY_((format - NADREL_IMAGE_FORMAT_BAYER8_RGGB) / 2 % 2) {}

  constexpr RgbChannel channelAt(ptrdiff_t x, ptrdiff_t y) const {
    return static_cast<RgbChannel>(((x + redX_) & 1) + ((y + redY_) & 1));
  }

  constexpr bool isGreen(ptrdiff_t x, ptrdiff_t y) const { return nextGreen(x, y) == x; }

  /// The column of the first green at or after x.
  constexpr ptrdiff_t nextGreen(ptrdiff_t x, ptrdiff_t y) const { return x + ((x + y + redX_ + redY_ + 1) & 1); }

  /// Whether the greens of a row alternate with red rather than with blue.
  constexpr bool hasRedInRow(ptrdiff_t y) const { return (y & 1) == redY_; }

 private:
  int32_t redX_;
  int32_t redY_;
};

}  // namespace nadrel
