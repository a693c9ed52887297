// One view of every pixel layout: a luma channel and two chroma channels, wherever their samples lie.
#pragma once

#include <algorithm>
#include <array>
#include <type_traits>

#include "image/descriptor/plane_view.h"
#include "render/grid/cell_kernels.h"
#include "render/grid/kernels/kernel_rules.h"

namespace nadrel::cell {

enum class Bounds {
  Known,    ///< The caller has shown every access to be inside.
  Checked,  ///< A read outside takes the nearest sample; a write outside is dropped.
};

/// The samples of one component, `kStride` apart in their rows. The plane's width counts only those.
template <typename Sample, int kStride>
class Channel : public PlaneView<Sample> {
 public:
  using PlaneView<Sample>::PlaneView;

  Sample* address(int64_t x, int64_t y) const { return this->row(y) + x * kStride; }

  template <Bounds kBounds>
  auto read(int64_t x, int64_t y) const {
    if constexpr (kBounds == Bounds::Known) return *address(x, y);
    return *address(std::clamp<int64_t>(x, 0, this->width() - 1), std::clamp<int64_t>(y, 0, this->height() - 1));
  }

  template <Bounds kBounds>
  void write(int64_t x, int64_t y, Sample value) const {
    if (kBounds == Bounds::Known || (x >= 0 && x < this->width() && y >= 0 && y < this->height())) {
      *address(x, y) = value;
    }
  }
};

template <Layout kLayout>
using SampleOf = std::conditional_t<isFloat(kLayout), float, uint8_t>;

/// The channels of an image that is not empty. Chroma is in stored order: no kernel tells U from V.
template <Layout kLayout, typename Sample>
struct Channels {
  static constexpr int kLumaStride = isInterleaved(kLayout) ? 2 : 1;
  static constexpr int kChromaStride = isInterleaved(kLayout) ? 4 : kLayout == Layout::Semiplanar420 ? 2 : 1;

  Channel<Sample, kLumaStride> luma;
  std::array<Channel<Sample, kChromaStride>, hasChroma(kLayout) ? 2 : 0> chroma;

  explicit Channels(const nad_Image& image)
      : luma(firstSample(image, 0) + (kLayout == Layout::Uyvy ? 1 : 0), image.pitches[0], image.width, image.height) {
    if constexpr (hasChroma(kLayout)) {
      const int32_t width = (image.width + 1) / 2;
      const int32_t height = is420(kLayout) ? (image.height + 1) / 2 : image.height;
      for (int component = 0; component < 2; ++component) {
        const int plane = isInterleaved(kLayout) ? 0 : kLayout == Layout::Semiplanar420 ? 1 : 1 + component;
        const int offset = component * (kChromaStride / 2) + (kLayout == Layout::Yuyv ? 1 : 0);
        chroma[component] = {firstSample(image, plane) + offset, image.pitches[plane], width, height};
      }
    }
  }

 private:
  static Sample* firstSample(const nad_Image& image, int plane) {
    return reinterpret_cast<Sample*>(image.planes[plane]);
  }
};

/// The two images of a cell.
template <Layout kLayout>
struct CellImages {
  Channels<kLayout, const SampleOf<kLayout>> src;
  Channels<kLayout, SampleOf<kLayout>> dst;

  explicit CellImages(const nad_Renderer2_DrawRectArg& cell) : src(*cell.src), dst(*cell.dst) {}
};

}  // namespace nadrel::cell
