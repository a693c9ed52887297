/*
 * Starts from a copy of the source and folds source rows into it, one shifted neighbour at a time,
 * so that the innermost loop is a plain maximum or minimum of two rows.
 */
#include "render/multiframe/local_extreme.h"

#include "image/descriptor/plane_view.h"

namespace nadrel {
namespace {

template <typename Sample>
void foldRow(Sample* __restrict out, const Sample* __restrict in, int32_t count, Extreme extreme) {
  if (extreme == Extreme::kMaximum) {
    for (int32_t x = 0; x < count; ++x) out[x] = std::max(out[x], in[x]);
  } else {
    for (int32_t x = 0; x < count; ++x) out[x] = std::min(out[x], in[x]);
  }
}

template <typename Sample>
void foldNeighbours(const nad_Image& dstImage, const nad_Image& srcImage, Extreme extreme, Neighbourhood shape) {
  const PlaneView<Sample> dst(dstImage);
  const PlaneView<const Sample> src(srcImage);
  const auto radius = static_cast<int32_t>(shape.size() / 2);
  // Only these columns have their whole neighbourhood inside. With radius 3 an image 7 wide has
  // one, and an image 6 wide has none and stays a copy.
  const int32_t count = src.width() - 2 * radius;
  if (count <= 0) return;
  for (int32_t y = radius; y < src.height() - radius; ++y) {
    for (int32_t dy = -radius; dy <= radius; ++dy) {
      const int32_t reach = shape[dy + radius];
      for (int32_t dx = -reach; dx <= reach; ++dx)
        foldRow(&dst.at(radius, y), &src.at(radius + dx, y + dy), count, extreme);
    }
  }
}

}  // namespace

nad_Result takeLocalExtreme(nad_Image& dst, const nad_Image& src, Extreme extreme, Neighbourhood shape) {
  // A source row is read again for later output rows, so writing into it would spread an extreme
  // beyond its neighbourhood.
  if (dst.planes[0] == src.planes[0]) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_Image_copy(&dst, &src));
  (src.format == kFormatUint16 ? foldNeighbours<uint16_t> : foldNeighbours<uint8_t>)(dst, src, extreme, shape);
  return NADREL_OK;
}

}  // namespace nadrel
