/*
 * Translates between whole frames and the single-component planes that make them up. A format is
 * first reduced to a layout, and the other functions branch on that layout instead of the format.
 * Luma and planar chroma can be viewed where they lie, whereas interleaved chroma has to be split
 * into two planes and merged back afterwards.
 */
#include "render/resample/frame_planes.h"

#include "image/convert/clear.h"
#include "image/descriptor/plane_view.h"

namespace nadrel {
namespace {

/// Blank chroma, in 8-bit units: no colour. A 16-bit plane holds it in its high byte.
constexpr uint16_t kNeutralChroma = 128;

/// Calls visit(pair, first, second) with references to the samples of every chroma position.
template <typename Sample>
void forEachChromaPair(const nad_Image& frame, const nad_Image& first, const nad_Image& second, auto visit) {
  // Plane 1 holds the interleaved pairs, and its size alone bounds the loops, so both separate
  // planes must be at least as large.
  const PlaneView<Sample> pairs(frame, 1);
  for (int32_t y = 0; y < pairs.height(); ++y) {
    Sample* const pairRow = pairs.row(y);
    Sample* const firstRow = PlaneView<Sample>(first).row(y);
    Sample* const secondRow = PlaneView<Sample>(second).row(y);
    for (ptrdiff_t x = 0; x < pairs.width(); ++x) visit(pairRow + 2 * x, firstRow[x], secondRow[x]);
  }
}

// Picks the sample type at run time, so a visitor has to be generic enough to compile for both
// widths.
void forEachChromaPair(const nad_Image& frame, const nad_Image& first, const nad_Image& second, FrameLayout layout,
                       auto visit) {
  if (layout.sampleFormat == kFormatUint8) return forEachChromaPair<uint8_t>(frame, first, second, visit);
  forEachChromaPair<uint16_t>(frame, first, second, visit);
}

}  // namespace

std::optional<FrameLayout> frameLayoutOf(int32_t format) {
  switch (format) {
    case kFormatUint8:
    case kFormatUint16:
      return FrameLayout{kPlaneModeSingle, format};
    case kFormatYuv420Planar:
      return FrameLayout{kPlaneModePlanar, kFormatUint8};
    case kFormatYuv420Semiplanar:
    case kFormatYvu420Semiplanar:
      return FrameLayout{kPlaneModeSemiplanar, kFormatUint8};
    case kFormatYuv10b420Semiplanar:
      return FrameLayout{kPlaneModeSemiplanar, kFormatUint16};
    default:
      return std::nullopt;
  }
}

bool isValidFrameSize(FrameLayout layout, int32_t width, int32_t height) {
  return width > 0 && height > 0 && (layout.mode == kPlaneModeSingle || (width % 2 == 0 && height % 2 == 0));
}

bool isFrameOf(const nad_Image& image, int32_t width, int32_t height, int32_t format) {
  const FormatLayout& layout = formatInfo(format).layout;
  // Formats are compared by their planes, not by value, so an image of another format with the
  // same planes passes too.
  return image.width == width && image.height == height && formatInfo(image.format).layout.planes == layout.planes &&
         hasPlanes(image, layout.planeCount());
}

// The result shares the frame's pixels, so drawing into it draws into the frame. It does not suit
// semi-planar chroma, where one plane holds two components.
nad_Image planeOf(const nad_Image& frame, FrameLayout layout, int plane) {
  return wrapPlane(frame.planes[plane], frame.width / subsamplingOf(plane), frame.height / subsamplingOf(plane),
                   frame.pitches[plane], layout.sampleFormat);
}

nad_Result initBlankPlane(nad_Image& image, int32_t width, int32_t height, int32_t sampleFormat, int plane) {
  NAD_TRY(nad_Image_init(&image, width, height, nullptr, sampleFormat));
  const uint16_t level = plane == kPlaneLuma ? 0 : kNeutralChroma;
  // For 16 bits the level moves to the high byte: 128 becomes 32768, and black stays 0.
  return sampleFormat == kFormatUint8 ? nad_ImageUint8_clear(&image, level) : nad_ImageUint16_clear(&image, level << 8);
}

nad_Result resetImage(nad_Image& image, nad_Heap2* heap) {
  // Destruction has to come first, as constructing over a live image would lose track of what it
  // owns. If it fails, the image is not constructed anew.
  NAD_TRY(nad_destruct_Image(&image));
  return nad_construct_Image(&image, heap);
}

nad_Result splitChroma(nad_Image& first, nad_Image& second, const nad_Image& frame, FrameLayout layout) {
  if (layout.mode == kPlaneModePlanar) {
    const nad_Image u = planeOf(frame, layout, kPlaneFirstChroma);
    const nad_Image v = planeOf(frame, layout, kPlaneSecondChroma);
    NAD_TRY(nad_Image_copy(&first, &u));
    return nad_Image_copy(&second, &v);
  }
  if (layout.mode == kPlaneModeSemiplanar) {
    // This branch writes through views and allocates nothing, so both targets need their memory
    // beforehand.
    forEachChromaPair(frame, first, second, layout, [](const auto* pair, auto& u, auto& v) {
      u = pair[0];
      v = pair[1];
    });
  }
  return NADREL_OK;
}

void mergeChroma(nad_Image& frame, const nad_Image& first, const nad_Image& second, FrameLayout layout) {
  // Planar chroma needs no merging, because planeOf gives views straight into the frame.
  if (layout.mode != kPlaneModeSemiplanar) return;
  forEachChromaPair(frame, first, second, layout, [](auto* pair, auto u, auto v) {
    pair[0] = u;
    pair[1] = v;
  });
}

}  // namespace nadrel
