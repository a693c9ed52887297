#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "image/descriptor/format.h"
#include "image/descriptor/rect.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// Describes up to three planes of pixels. It either owns one heap block, in which the planes follow each other at
/// their minimum pitches, or wraps memory that belongs to someone else. A view of another image is valid only while
/// that image's pixels are. Distinct descriptors may be used from different threads.
struct nad_Image {
  int32_t width;
  int32_t height;
  int32_t format;               ///< A _nadrel_ImageFormat.
  int32_t isExternal;           ///< 1 when the planes belong to someone else.
  uint8_t* planes[kMaxPlanes];  ///< Null for a plane that the format does not have.
  int32_t pitches[kMaxPlanes];  ///< Bytes from one row to the next.
  /// For a view whose left edge or top edge falls inside a unit or a subsampled chroma sample of its source: the
  /// columns of that unit, or the rows of that sample, that lie before the edge. 0 for every other image.
  uint8_t leadingColumns;
  uint8_t leadingRows;
  nad_Heap2* heap;  ///< Where an owned block comes from.
};
// The view's phase lies in what was padding, so the record keeps its size and every other offset.
static_assert(sizeof(void*) != 8 || (offsetof(nad_Image, leadingColumns) == 52 && offsetof(nad_Image, heap) == 56 &&
                                     sizeof(nad_Image) == 64));

/// Planes for nad_Image_initWithPitch: for a format of k planes, k pointers and directly after them k int32_t pitches.
/// Only that much of the record is read.
struct nad_ImagePlanes {
  alignas(void*) std::byte packed[kMaxPlanes * (sizeof(void*) + sizeof(int32_t))];
};

/// Packs as many of `planes` and `pitches` as `format` has planes.
nad_ImagePlanes packPlanes(int32_t format, const std::array<void*, kMaxPlanes>& planes,
                           const std::array<int32_t, kMaxPlanes>& pitches);

/// A descriptor of one plane of foreign memory. Nothing is checked, and it needs no destruction.
inline nad_Image wrapPlane(void* pixels, int32_t width, int32_t height, int32_t pitch, int32_t format) {
  return {.width = width,
          .height = height,
          .format = format,
          .isExternal = 1,
          .planes = {static_cast<uint8_t*>(pixels), nullptr, nullptr},
          .pitches = {pitch, 0, 0},
          .heap = nullptr};
}

inline bool isEmpty(const nad_Image& image) { return image.width < 1 || image.height < 1; }
inline bool haveSameSize(const nad_Image& a, const nad_Image& b) { return a.width == b.width && a.height == b.height; }
inline nad_Rect boundsOf(const nad_Image& image) { return {0, 0, image.width, image.height}; }

/// Whether the first `count` planes have memory.
inline bool hasPlanes(const nad_Image& image, int count) {
  return std::count(image.planes, image.planes + count, nullptr) == 0;
}

/// Whether the image has pixels, and `rect` does not reach beyond them.
inline bool liesInside(const nad_Rect& rect, const nad_Image& image) {
  return image.planes[0] && intersectionOf(rect, boundsOf(image)) == rect;
}

/// Makes an empty image. `heap` may be null for an image that will only ever wrap memory.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Image(nad_Image* image, nad_Heap2* heap);

/// Releases an owned block and zeroes every field, the heap included.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Image(nad_Image* image);

/// Wraps `planes` or, when that is null, takes a block from the heap. An owned block of the same byte size stays,
/// contents included; any other is released. NADREL_ERROR_PARAM for a negative size, an unknown format, an owned image
/// beyond INT32_MAX bytes, or planes of 16-bit, 32-bit or float samples whose address or pitch is no multiple of the
/// sample size (sampleAlignmentOf); NADREL_ERROR_MALLOC leaves the image without planes.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Image_initWithPitch(nad_Image* image, int32_t width, int32_t height,
                                                            const nad_ImagePlanes* planes, int32_t format);

/// As nad_Image_initWithPitch, at the minimum pitches. For a format of one plane, `planes` is that plane; otherwise it
/// points to an array of plane pointers.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Image_init(nad_Image* image, int32_t width, int32_t height, void* planes,
                                                   int32_t format);

/// Lays the planes out in the caller's `buffer`. For freshly constructed images: it releases nothing.
/// NADREL_ERROR_PARAM when the image does not fit, or when the buffer's address is no multiple of the sample size.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Image_initByBuffer(nad_Image* image, int32_t width, int32_t height,
                                                           void* buffer, int32_t bufferSize, int32_t format);

/// Makes `view`, another descriptor than `source`, show a rectangle of it. Subsampled chroma starts at the sample that
/// covers (x, y), a unit of several pixels at the unit that covers x (at the byte of x for BAYER10_M8L2PACKED), and the
/// view records how far inside the unit or sample it starts. An empty rectangle gives null planes. NADREL_ERROR_PARAM
/// unless the rectangle lies inside a source with pixels; NADREL_ERROR_UNSUPPORTED for a format without views (see
/// kFormatTable).
NAD_EXPORT NAD_NODISCARD nad_Result nad_Image_initSubImage(nad_Image* view, const nad_Image* source, int32_t x,
                                                           int32_t y, int32_t width, int32_t height);

/// As nad_Image_initSubImage, for the luma of a planar, semi-planar or UINT8 image. The view is UINT8, UINT16 or FLOAT.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Image_initSubImageY(nad_Image* view, const nad_Image* source, int32_t x,
                                                            int32_t y, int32_t width, int32_t height);

/// The same for plane 1 of a planar image. The rectangle is in luma pixels; subsampled sides are rounded down.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Image_initSubImageU(nad_Image* view, const nad_Image* source, int32_t x,
                                                            int32_t y, int32_t width, int32_t height);

/// The same for plane 2 of a planar image.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Image_initSubImageV(nad_Image* view, const nad_Image* source, int32_t x,
                                                            int32_t y, int32_t width, int32_t height);

/// The same for the chroma pairs of a semi-planar image. The view is UINT88 or UINT1616.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Image_initSubImageUV(nad_Image* view, const nad_Image* source, int32_t x,
                                                             int32_t y, int32_t width, int32_t height);

/// Copies the pixels. A wrapping destination must have the source's size and format; any other is given them, from its
/// own heap. Does nothing when both share plane 0. NADREL_ERROR_PARAM for a source without pixels, for a view of the
/// block that a destination owns, and for a view on either side that starts inside a unit or chroma sample (as
/// nad_Image_partialCopy refuses such corners): its first unit holds pixels that are not the view's.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Image_copy(nad_Image* destination, const nad_Image* source);

/// Copies `rect` of the source to (x, y) of a destination of the same format. Both corners must lie on the format's
/// grid of whole chroma samples and units. Does nothing for an empty rectangle or when both share plane 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Image_partialCopy(nad_Image* destination, const nad_Image* source, int32_t x,
                                                          int32_t y, const nad_Rect* rect);

}  // namespace nadrel
