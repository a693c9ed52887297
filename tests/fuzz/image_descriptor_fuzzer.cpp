// The bridge between the public image records and the library's images: sizes by format name, records laid out in a
// buffer, and records with pitches of the caller's choosing, each then converted into an image of another format.
#include <memory>

#include "fuzz/fuzz_input.h"
#include "image/convert/convert.h"
#include "image/descriptor/format.h"
#include "image/descriptor/image_interface.h"
#include "support/test_image.h"

namespace {

using namespace nadrel;

constexpr int32_t kMaxSide = 96;

/// Converts `source` into an image of the same size in another format; the converter reads every pixel of `source`.
void convertFrom(const nad_Image& source, int32_t format) {
  if (source.width <= 0 || source.height <= 0) return;
  TestImage destination(source.width, source.height, format, 0);
  fuzz::requireResultCode(nad_Image_convert(destination.get(), &source), "nad_Image_convert");
}

/// A record of the format's planes with the given extra bytes per row, each plane exactly as long as its rows.
void fromPitches(FuzzedDataProvider& input, int32_t width, int32_t height, int32_t format, int32_t target) {
  const FormatLayout& layout = nad_Image_planeLayoutTable[format];
  nadrel_ImageDataEx record = {width, height, {}, {}};
  std::unique_ptr<uint8_t[]> planes[3];
  for (int plane = 0; plane < 3; ++plane) {
    const int64_t rows = layout.allocatedRows(plane, height);
    const int64_t pitch = layout.minimumPitch(plane, width) + input.ConsumeIntegralInRange<int32_t>(-4, 16);
    record.pitch[plane] = static_cast<int32_t>(pitch);
    if (rows <= 0 || pitch <= 0) continue;
    const int64_t bytes = (rows - 1) * pitch + layout.minimumPitch(plane, width);
    planes[plane].reset(new uint8_t[bytes]);
    std::memset(planes[plane].get(), 0x5A, bytes);
    record.dat[plane] = planes[plane].get();
  }
  nad_Image image{};
  if (nad_IF_initImageEx(&image, &record, format) != NADREL_OK) return;
  nadrel_ImageDataEx described{};
  fuzz::requireResultCode(nad_IF_initImageDataEx(&described, &image), "nad_IF_initImageDataEx");
  (void)nad_IF_isAvailableImageEx(&record, format);
  convertFrom(image, target);
}

/// A record laid out in one buffer of exactly the size that the format's name asks for.
void fromBuffer(int32_t width, int32_t height, const char* name, int32_t target) {
  const int32_t size = nad_IF_getImageSize(width, height, name);
  (void)nad_IF_getImageSizeUV(width, height, name);
  (void)nad_IF_getImageLinesV(height, name);
  if (size <= 0 || size > (16 << 20)) return;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
  std::memset(buffer.get(), 0xA5, size);
  nadrel_ImageDataEx record{};
  if (nad_IF_initializeImageDataExByBuffer(&record, buffer.get(), size, width, height, name) != NADREL_OK) return;
  nad_Image image{};
  if (nad_IF_initImageEx(&image, &record, nad_Image_getImageFormat(name)) != NADREL_OK) return;
  convertFrom(image, target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int32_t width = input.ConsumeIntegralInRange<int32_t>(-2, kMaxSide);
  const int32_t height = input.ConsumeIntegralInRange<int32_t>(-2, kMaxSide);
  const int32_t format = input.ConsumeIntegralInRange<int32_t>(0, kFormatCount - 1);
  const int32_t target = input.ConsumeIntegralInRange<int32_t>(1, kFormatCount - 1);
  const bool named = input.ConsumeBool();
  const std::string name = named ? nad_Image_getImageFormatStr(format) : input.ConsumeRandomLengthString(24);
  (void)nad_IF_getDisplayMode(width, height);
  fromBuffer(width, height, name.c_str(), target);
  if (width >= 0 && height >= 0) fromPitches(input, width, height, format, target);
  return 0;
}
