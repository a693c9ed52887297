#include "host/adapter/image_file.h"

#include "host/util/log.h"
#include "host/util/raw_image_file.h"
#include "image/descriptor/format.h"

using namespace nadrel;

namespace {

RawPlanes planesToWrite(const nadrel_ImageDataEx& image, int32_t format) {
  const int64_t width = image.width;
  const int32_t height = image.height;
  const auto plane = [&](int index, int64_t rowBytes, int32_t rows) {
    return RawPlane{image.dat[index], rowBytes, rows, image.pitch[index]};
  };
  switch (format) {
    case kFormatYuv422Planar:
      return {plane(0, width, height), plane(1, width / 2, height), plane(2, width / 2, height)};
    case kFormatYuv420Planar:
      return {plane(0, width, height), plane(1, width / 2, height / 2), plane(2, width / 2, height / 2)};
    case kFormatYuv420Semiplanar:
    case kFormatYvu420Semiplanar:
      return {plane(0, width, height), plane(1, width, height / 2)};
    case kFormatYuv10b420Semiplanar:
    case kFormatYvu10b420Semiplanar:
      return {plane(0, 2 * width, height), plane(1, 2 * width, height / 2)};
    case NADREL_IMAGE_FORMAT_QCOM_UBWCTP10:
      return {RawPlane::contiguous(image.dat[0], width * height)};
    default:
      return {};
  }
}

RawPlanes planesToRead(const nadrel_ImageDataEx& image, int32_t format) {
  const int64_t pixels = int64_t{image.width} * image.height;
  const auto plane = [&](int index, int64_t bytes) { return RawPlane::contiguous(image.dat[index], bytes); };
  switch (format) {
    case kFormatYuv422Planar:
      return {plane(0, pixels), plane(1, pixels / 2), plane(2, pixels / 2)};
    case kFormatYuv420Planar:
      return {plane(0, pixels), plane(1, pixels / 4), plane(2, pixels / 4)};
    case kFormatYuv420Semiplanar:
    case kFormatYvu420Semiplanar:
      return {plane(0, pixels), plane(1, pixels / 2)};
    default:
      return {};
  }
}

}  // namespace

nad_Result write_ImageDataEx(const nadrel_ImageDataEx* image, const char* path, int32_t format) {
  if (!image || !path) return kFailed;
  const File file = openFile(path, "wb");
  if (!file) {
    NAD_HOST_TRACE(kGeneralTag, "Failed to open %s \n", path);
    return kFailed;
  }
  return writePlanes(file, planesToWrite(*image, format)) ? NADREL_OK : kFailed;
}

nad_Result read_ImageDataEx(const nadrel_ImageDataEx* image, const char* path, int32_t format) {
  const File file = openFile(path, "rb");
  return image && file && readPlanes(file, planesToRead(*image, format)) ? NADREL_OK : kFailed;
}
