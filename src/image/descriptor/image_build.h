#pragma once

#include <cstdint>
#include <span>

#include "image/descriptor/image.h"

namespace nadrel {

/// The one-plane views of a YUV image.
enum class PlaneSelector : uint8_t { kY, kU, kV, kUv };

/// One build of the image library. The builds differ only in how they number the formats and in the heap functions
/// that they call; these traits hold that, and the member functions are the operations of format.h and image.h for any
/// build. Every format value that they take, return or find in a descriptor is in the build's own numbering.
struct ImageBuild {
  std::span<const uint8_t> engineFormats;  ///< For each format value of this build, the engine's value.
  std::span<const FormatName> aliases;
  void* (*allocate)(nad_Heap2* heap, uint32_t bytes);
  nad_Result (*release)(nad_Heap2* heap, void* block);

  constexpr bool knows(int32_t format) const { return static_cast<uint32_t>(format) < engineFormats.size(); }
  /// The engine's value for `format`; -1 for a value that is no format.
  constexpr int32_t toEngine(int32_t format) const { return knows(format) ? engineFormats[format] : -1; }
  constexpr const FormatInfo& info(int32_t format) const { return formatInfo(toEngine(format)); }

  int32_t size(int32_t width, int32_t height, int32_t format, int32_t query) const;
  int32_t formatNamed(const char* name) const;
  const char* nameOf(int32_t format) const;

  NAD_NODISCARD nad_Result destruct(nad_Image* image) const;
  NAD_NODISCARD nad_Result initWithPitch(nad_Image* image, int32_t width, int32_t height, const nad_ImagePlanes* planes,
                                         int32_t format) const;
  NAD_NODISCARD nad_Result init(nad_Image* image, int32_t width, int32_t height, void* planes, int32_t format) const;
  NAD_NODISCARD nad_Result initByBuffer(nad_Image* image, int32_t width, int32_t height, void* buffer,
                                        int32_t bufferSize, int32_t format) const;

  NAD_NODISCARD nad_Result initSubImage(nad_Image* view, const nad_Image* source, int32_t x, int32_t y, int32_t width,
                                        int32_t height) const;
  NAD_NODISCARD nad_Result initPlaneView(PlaneSelector selector, nad_Image* view, const nad_Image* source, int32_t x,
                                         int32_t y, int32_t width, int32_t height) const;

  NAD_NODISCARD nad_Result copy(nad_Image* destination, const nad_Image* source) const;
  NAD_NODISCARD nad_Result partialCopy(nad_Image* destination, const nad_Image* source, int32_t x, int32_t y,
                                       const nad_Rect* rect) const;
};

/// The build behind the nad_Image_ functions.
extern const ImageBuild kEngineImageBuild;

}  // namespace nadrel
