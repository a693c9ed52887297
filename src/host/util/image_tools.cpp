// The utilities' image records: raw files of their planes, the names of their formats, and outlines drawn into them.

#include "nadrel/internal_utils.h"

#include <algorithm>
#include <span>

#include "host/util/raw_image_file.h"
#include "image/descriptor/format.h"

namespace nadrel {
namespace {

// Counts rows at the top and bottom but bytes at the sides. Its 64-bit type widens the sums it
// enters, so a rectangle edge near the int32_t limits cannot overflow them.
constexpr int64_t kOutlineWidth = 3;

bool hasPixels(int32_t format) { return isValidFormat(format) && format != kFormatNone; }

// Sizes come from pitch times height, so row padding is part of the file and each plane moves as
// one block. A format outside the branches gives zeroed planes, which the transfer skips.
RawPlanes paddedPlanes(const nadrel_ImageDataEx& image, int32_t format) {
  const int64_t first = int64_t{image.height} * image.pitch[0];
  const int64_t second = int64_t{image.height} * image.pitch[1];
  const auto planes = [&](int64_t firstBytes, int64_t secondBytes) {
    return RawPlanes{RawPlane::contiguous(image.dat[0], firstBytes), RawPlane::contiguous(image.dat[1], secondBytes)};
  };
  if (format == kFormatYuv422Semiplanar || format == kFormatYvu422Semiplanar) return planes(first, first);
  // With 1080 rows and both pitches at 1920, luma takes 2,073,600 bytes and the half-height chroma
  // 1,036,800.
  if (format == kFormatYuv420Semiplanar || format == kFormatYvu420Semiplanar) return planes(first, second / 2);
  if (nad_Image_isYuv10b420Semiplanar(format)) return planes(2 * first, second);
  if (nad_Image_isBayer10Unpacked(format) || nad_Image_isBayer12Unpacked(format)) return planes(2 * first, 0);
  return {};
}

NAD_NODISCARD nad_Result transferImage(const nadrel_ImageDataEx* image, const char* path, int32_t format,
                                       const char* mode, bool (*transfer)(const File&, const RawPlanes&)) {
  // Checked before the file is opened, because opening with "wb+" empties a file that is already
  // there.
  if (!image || !path || !hasPixels(format)) return NADREL_ERROR_PARAM;
  const File file = openFile(path, mode);
  return file && transfer(file, paddedPlanes(*image, format)) ? NADREL_OK : NADREL_ERROR_GENERAL;
}

void drawOutline(const nadrel_ImageDataEx& image, const nadrel_MovieStabilizer_Rect& rect) {
  // The row loop ends by itself when sy >= ey, but with sx beyond ex the side strips would still
  // be drawn.
  if (rect.sx > rect.ex) return;
  const int64_t pitch = image.pitch[0];
  for (int64_t y = std::max(rect.sy, 0); y < std::min(rect.ey, image.height); ++y) {
    const auto clear = [&](int64_t begin, int64_t end) {
      begin = std::max<int64_t>(begin, 0);
      // The limit is the pitch, not the width: an edge may run into the row's padding, but not
      // into the next row.
      end = std::min(end, pitch);
      if (begin < end) std::fill_n(static_cast<uint8_t*>(image.dat[0]) + y * pitch + begin, end - begin, 0);
    };
    // From sy = 10 to ey = 20, rows 10 to 12 and 17 to 19 are cleared across, and rows 13 to 16
    // get only the side strips.
    if (y < rect.sy + kOutlineWidth || y >= rect.ey - kOutlineWidth) {
      clear(rect.sx, rect.ex);
    } else {
      clear(rect.sx, rect.sx + kOutlineWidth);
      clear(rect.ex, rect.ex + kOutlineWidth);
    }
  }
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

const char* NadrelUtils_internal_getVersion() { return "Nadrel Internal Utils Ver.1.2.5 2022/01/17"; }

nad_Result NadrelUtils_internal_readImageDataEx(const nadrel_ImageDataEx* image, const char* path, int32_t format) {
  return transferImage(image, path, format, "rb", readPlanes);
}

nad_Result NadrelUtils_internal_writeImageDataEx(const nadrel_ImageDataEx* image, const char* path, int32_t format) {
  return transferImage(image, path, format, "wb+", writePlanes);
}

const char* NadrelUtils_internal_getImageFormatStr(int32_t format) {
  // Format 90 means one thing to the image library and another to a host, so it gets neither name.
  const bool isNamed = hasPixels(format) && format != NADREL_IMAGE_FORMAT_QCOM_UBWCTP10;
  return nad_Image_getImageFormatStr(isNamed ? format : kFormatNone);
}

nad_Result NadrelUtils_internal_drawRectEx(const nadrel_ImageDataEx* image, const nadrel_MovieStabilizer_Rect* rects,
                                           int32_t count, int32_t format) {
  // The format must be valid but does not steer the drawing, which zeroes bytes of plane 0 alone.
  if (!image || !image->dat[0] || !rects || count < 1 || !hasPixels(format)) return NADREL_ERROR_PARAM;
  for (const nadrel_MovieStabilizer_Rect& rect : std::span(rects, count)) drawOutline(*image, rect);
  return NADREL_OK;
}
