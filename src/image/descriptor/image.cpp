/*
 * Exported entry points for image descriptors. Almost all of them forward to the one
 * kEngineImageBuild, which is set up here with the formats, the aliases and the heap functions it
 * works with; only packing planes and construction are done in place. A descriptor is constructed
 * first, then initialised, and finally destructed, which releases a block it owns.
 */
#include "image/descriptor/image.h"

#include <cstring>
#include <numeric>

#include "image/descriptor/image_build.h"

namespace nadrel {
namespace {

// The values 0 to 90 in order. A byte is enough for each as long as kFormatCount does not exceed
// 256.
constexpr std::array<uint8_t, kFormatCount> kEveryFormat = [] {
  std::array<uint8_t, kFormatCount> formats = {};
  std::iota(formats.begin(), formats.end(), uint8_t{0});
  return formats;
}();

}  // namespace

// The engine's own configuration: each format is enabled, and owned blocks come from and return to
// nad_Heap2. The allocating and freeing functions must stay a matching pair.
constinit const ImageBuild kEngineImageBuild = {kEveryFormat, kFormatAliases, nad_Heap2_malloc, nad_Heap2_free};

// For a two-plane format with 8-byte pointers, the pointers land at bytes 0 and 8 and the pitches
// at 16 and 20. The rest stays zero. An unknown format has no planes and gives an all-zero record.
nad_ImagePlanes packPlanes(int32_t format, const std::array<void*, kMaxPlanes>& planes,
                           const std::array<int32_t, kMaxPlanes>& pitches) {
  const size_t count = formatInfo(format).layout.planeCount();
  nad_ImagePlanes record = {};
  std::memcpy(record.packed, planes.data(), count * sizeof(void*));
  // The pitches follow the pointers in use, not the room for kMaxPlanes of them: with one plane
  // the pitch is at byte 8, not 24.
  std::memcpy(record.packed + count * sizeof(void*), pitches.data(), count * sizeof(int32_t));
  return record;
}

// Overwrites the record without reading it, so it may run on uninitialised memory, but an image
// that owns a block must be destructed first or the block is lost.
nad_Result nad_construct_Image(nad_Image* image, nad_Heap2* heap) {
  if (!image) return NADREL_ERROR_PARAM;
  *image = {};
  // Has to come after the reset, which would clear it.
  image->heap = heap;
  return NADREL_OK;
}

// The heap pointer is cleared too, so the image must be constructed again before it can own
// pixels.
nad_Result nad_destruct_Image(nad_Image* image) { return kEngineImageBuild.destruct(image); }

nad_Result nad_Image_initWithPitch(nad_Image* image, int32_t width, int32_t height, const nad_ImagePlanes* planes,
                                   int32_t format) {
  return kEngineImageBuild.initWithPitch(image, width, height, planes, format);
}

nad_Result nad_Image_init(nad_Image* image, int32_t width, int32_t height, void* planes, int32_t format) {
  return kEngineImageBuild.init(image, width, height, planes, format);
}

nad_Result nad_Image_initByBuffer(nad_Image* image, int32_t width, int32_t height, void* buffer, int32_t bufferSize,
                                  int32_t format) {
  return kEngineImageBuild.initByBuffer(image, width, height, buffer, bufferSize, format);
}

nad_Result nad_Image_initSubImage(nad_Image* view, const nad_Image* source, int32_t x, int32_t y, int32_t width,
                                  int32_t height) {
  return kEngineImageBuild.initSubImage(view, source, x, y, width, height);
}

// The four plane views differ only in their selector. All take luma coordinates: in 4:2:0 a
// rectangle 7 pixels wide gives a U view 3 samples wide.
nad_Result nad_Image_initSubImageY(nad_Image* view, const nad_Image* source, int32_t x, int32_t y, int32_t width,
                                   int32_t height) {
  return kEngineImageBuild.initPlaneView(PlaneSelector::kY, view, source, x, y, width, height);
}

nad_Result nad_Image_initSubImageU(nad_Image* view, const nad_Image* source, int32_t x, int32_t y, int32_t width,
                                   int32_t height) {
  return kEngineImageBuild.initPlaneView(PlaneSelector::kU, view, source, x, y, width, height);
}

nad_Result nad_Image_initSubImageV(nad_Image* view, const nad_Image* source, int32_t x, int32_t y, int32_t width,
                                   int32_t height) {
  return kEngineImageBuild.initPlaneView(PlaneSelector::kV, view, source, x, y, width, height);
}

// One pixel of this view is a whole chroma pair, so its width counts pairs and not bytes.
nad_Result nad_Image_initSubImageUV(nad_Image* view, const nad_Image* source, int32_t x, int32_t y, int32_t width,
                                    int32_t height) {
  return kEngineImageBuild.initPlaneView(PlaneSelector::kUv, view, source, x, y, width, height);
}

nad_Result nad_Image_copy(nad_Image* destination, const nad_Image* source) {
  return kEngineImageBuild.copy(destination, source);
}

// In 4:2:0, for example, x and y must be even at both corners, since an odd one would split a
// chroma sample.
nad_Result nad_Image_partialCopy(nad_Image* destination, const nad_Image* source, int32_t x, int32_t y,
                                 const nad_Rect* rect) {
  return kEngineImageBuild.partialCopy(destination, source, x, y, rect);
}

// A second exported name for the same constructor, so a change to nad_construct_Image reaches the
// callers of both.
NAD_EXPORT_ALIAS(nad_com_construct_Image, nad_construct_Image);

}  // namespace nadrel
