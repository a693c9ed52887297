// A frame as the single-component planes that an interpolator can work on.
#pragma once

#include <optional>

#include "image/descriptor/image.h"

namespace nadrel {

/// The first chroma plane is V in a format that stores V first; both are treated alike.
enum PlaneIndex : int { kPlaneLuma, kPlaneFirstChroma, kPlaneSecondChroma, kPlaneCount };

/// Chroma samples lie level with their left luma column and halfway between their two rows, unless told otherwise.
inline constexpr double kDefaultUvLocationY = 0.5;

enum PlaneMode : int32_t { kPlaneModeSingle = 0, kPlaneModePlanar = 1, kPlaneModeSemiplanar = 2 };

/// How a format holds its samples.
struct FrameLayout {
  PlaneMode mode;
  int32_t sampleFormat;  ///< UINT8 or UINT16.

  int planeCount() const { return mode == kPlaneModeSingle ? 1 : kPlaneCount; }
  /// How many of them, from the luma on, lie in a plane of their own.
  int separatePlaneCount() const { return mode == kPlaneModePlanar ? kPlaneCount : 1; }
};

/// Nothing unless the format is UINT8, UINT16, 8-bit 4:2:0 or YUV10B420_SEMIPLANAR.
std::optional<FrameLayout> frameLayoutOf(int32_t format);

/// Pixels of the frame, each way, to one sample of the plane.
constexpr int32_t subsamplingOf(int plane) { return plane == kPlaneLuma ? 1 : 2; }

/// Whether the frame has pixels and, if it has chroma, even sides.
bool isValidFrameSize(FrameLayout layout, int32_t width, int32_t height);

/// Whether `image` has this size, and memory for planes laid out as those of `format`.
bool isFrameOf(const nad_Image& image, int32_t width, int32_t height, int32_t format);

/// A view of the luma, or of a chroma plane of a planar frame. It needs no destruction.
nad_Image planeOf(const nad_Image& frame, FrameLayout layout, int plane);

/// Gives `image`, which may have been a view, pixels of its own that are all black or all neutral chroma.
NAD_NODISCARD nad_Result initBlankPlane(nad_Image& image, int32_t width, int32_t height, int32_t sampleFormat,
                                        int plane);

/// Releases what `image` owns and leaves it empty, ready to allocate from `heap`.
NAD_NODISCARD nad_Result resetImage(nad_Image& image, nad_Heap2* heap);

/// Copies the chroma of a 4:2:0 frame into two planes of half its size.
NAD_NODISCARD nad_Result splitChroma(nad_Image& first, nad_Image& second, const nad_Image& frame, FrameLayout layout);

/// The way back for a semi-planar frame. Does nothing for any other, whose planes are drawn in place.
void mergeChroma(nad_Image& frame, const nad_Image& first, const nad_Image& second, FrameLayout layout);

}  // namespace nadrel
