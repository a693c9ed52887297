/*
 * Converts between plain image records and nad_Image, and answers size questions by format name.
 * On the way in, a record is brought into the form of nadrel_ImageDataEx, checked, and only then
 * handed to a nad_Image_ initialiser. On the way out, recordOf takes a snapshot of the image, the
 * same checks run on it, and the caller's record is written last. The buffer functions chain both
 * directions through a temporary nad_Image. The display mode functions stand apart and share one
 * table of pixel counts.
 */
#include "image/descriptor/image_interface.h"

#include <algorithm>
#include <array>

namespace nadrel {
namespace {

// The index is the resolution class, so the order is part of the interface. The counts must stay
// strictly descending: nad_IF_getDisplayMode finds a class by counting larger entries and takes
// the front as the maximum.
constexpr std::array<int32_t, 23> kDisplayModePixels = {
    33177600, 12000000, 10077696, 7990272, 7680000, 5038848, 3981312, 3145728, 2073600, 1920000, 1470000, 1310720,
    1228800,  1049088,  995328,   921600,  786432,  480000,  307200,  76800,   57600,   25344,   12288};
// Counting the table's 23 entries already yields 23 for a size below them all, so sizes above them
// take the next number.
constexpr int32_t kDisplayModeAboveAll = 24;

/// A record of width 0 has no planes, whatever its format.
int planeCountOf(const nadrel_ImageDataEx& record, int32_t format) {
  // Height plays no part: a record of width 8 and height 0 still has its planes, and their pitches
  // are still checked.
  return record.width > 0 ? formatInfo(format).layout.planeCount() : 0;
}

bool hasValidSizeAndAddresses(const nadrel_ImageDataEx& record, int32_t format) {
  if (record.width < 0 || record.height < 0) return false;
  // Without rows no pixel is read, so height 0 waives the addresses.
  return record.height == 0 || std::all_of(record.dat, record.dat + planeCountOf(record, format),
                                           [](const void* plane) { return plane != nullptr; });
}

bool pitchesHoldRows(const nadrel_ImageDataEx& record, int32_t format) {
  for (int plane = 0; plane < planeCountOf(record, format); ++plane) {
    if (record.pitch[plane] < formatInfo(format).layout.minimumPitch(plane, record.width)) return false;
  }
  return true;
}

bool isUsable(const nadrel_ImageDataEx& record, int32_t format) {
  return hasValidSizeAndAddresses(record, format) && pitchesHoldRows(record, format);
}

// packPlanes puts the pitches directly behind the addresses that the format uses, the form in
// which initWithPitch reads them. The packed record need only live for the call, since its
// contents are copied into the descriptor.
NAD_NODISCARD nad_Result wrapRecord(nad_Image* image, const nadrel_ImageDataEx& record, int32_t format) {
  const nad_ImagePlanes planes = packPlanes(format, std::to_array(record.dat), std::to_array(record.pitch));
  return nad_Image_initWithPitch(image, record.width, record.height, &planes, format);
}

// Planes the format does not use keep the null address and pitch 0 set here. The width has to be
// in the record first, because planeCountOf reads it from there.
nadrel_ImageDataEx recordOf(const nad_Image& image) {
  nadrel_ImageDataEx record = {image.width, image.height, {}, {}};
  const int planeCount = planeCountOf(record, image.format);
  std::copy_n(image.planes, planeCount, record.dat);
  std::copy_n(image.pitches, planeCount, record.pitch);
  return record;
}

// The record type and its `describe` function vary; the rest is shared. The temporary image needs
// no destruct, because initByBuffer marks the buffer as external and nothing is allocated.
template <typename Record>
NAD_NODISCARD nad_Result describeBuffer(nad_Result (*describe)(Record*, const nad_Image*), Record* record, void* buffer,
                                        int32_t bufferSize, int32_t width, int32_t height, const char* formatName) {
  if (!formatName) return NADREL_ERROR_PARAM;
  nad_Image image = {};
  NAD_TRY(nad_Image_initByBuffer(&image, width, height, buffer, bufferSize, nad_Image_getImageFormat(formatName)));
  return describe(record, &image);
}

// An unknown name is not caught here: it becomes the format without planes, whose sizes are 0.
int32_t sizeByName(int32_t width, int32_t height, const char* formatName, nad_Image_SizeQuery query) {
  return nad_Image_getSize(width, height, nad_Image_getImageFormat(formatName), query);
}

}  // namespace

int32_t nad_IF_getImageSize(int32_t width, int32_t height, const char* formatName) {
  return sizeByName(width, height, formatName, NADREL_IMAGE_SIZE_ALL);
}

int32_t nad_IF_getImageSizeY(int32_t width, int32_t height, const char* formatName) {
  return sizeByName(width, height, formatName, NADREL_IMAGE_SIZE_Y);
}

int32_t nad_IF_getImageSizeU(int32_t width, int32_t height, const char* formatName) {
  return sizeByName(width, height, formatName, NADREL_IMAGE_SIZE_U);
}

int32_t nad_IF_getImageSizeV(int32_t width, int32_t height, const char* formatName) {
  return sizeByName(width, height, formatName, NADREL_IMAGE_SIZE_V);
}

int32_t nad_IF_getImageSizeUV(int32_t width, int32_t height, const char* formatName) {
  return sizeByName(width, height, formatName, NADREL_IMAGE_SIZE_UV);
}

int32_t nad_IF_getImageLines(int32_t height, const char* formatName) {
  // Row counts depend on the height alone, so a width of 0 serves for these queries.
  return sizeByName(0, height, formatName, NADREL_IMAGE_LINES);
}

int32_t nad_IF_getImageLinesY(int32_t height, const char* formatName) {
  return sizeByName(0, height, formatName, NADREL_IMAGE_LINES_Y);
}

int32_t nad_IF_getImageLinesU(int32_t height, const char* formatName) {
  return sizeByName(0, height, formatName, NADREL_IMAGE_LINES_U);
}

int32_t nad_IF_getImageLinesV(int32_t height, const char* formatName) {
  return sizeByName(0, height, formatName, NADREL_IMAGE_LINES_V);
}

int32_t nad_IF_getImageLinesUV(int32_t height, const char* formatName) {
  return sizeByName(0, height, formatName, NADREL_IMAGE_LINES_UV);
}

nad_Result nad_IF_initImageEx(nad_Image* image, const nadrel_ImageDataEx* record, int32_t format) {
  if (!record || !isUsable(*record, format)) return NADREL_ERROR_PARAM;
  // Without planes there is nothing to wrap. The null argument asks for an owned image instead, so
  // a record of 0 x 10 also ends up as 0 x 0.
  if (planeCountOf(*record, format) == 0) return nad_Image_init(image, 0, 0, nullptr, format);
  return wrapRecord(image, *record, format);
}

nad_Result nad_IF_initImage(nad_Image* image, const nadrel_ImageData* record, int32_t format) {
  if (!record) return NADREL_ERROR_PARAM;
  nadrel_ImageDataEx planes = {record->width, record->height, {record->dat[0], record->dat[1], record->dat[2]}, {}};
  // The pitches are still zero, so isUsable would refuse the record; nad_Image_init derives them
  // from the width.
  if (!hasValidSizeAndAddresses(planes, format)) return NADREL_ERROR_PARAM;

  const int planeCount = planeCountOf(planes, format);
  if (planeCount == 0) return nad_Image_init(image, 0, 0, nullptr, format);
  // nad_Image_init takes the pixel address itself for one plane and an array of addresses for
  // several.
  return nad_Image_init(image, planes.width, planes.height, planeCount == 1 ? planes.dat[0] : planes.dat, format);
}

nad_Result nad_IF_Image_import(nad_Image* image, const nadrel_ImagePlaneData* record, int32_t format) {
  // With sizes below 1 refused here, the branch for records of width 0 in nad_IF_initImageEx is
  // not needed.
  if (!record || record->width < 1 || record->height < 1) return NADREL_ERROR_PARAM;
  nadrel_ImageDataEx planes = {record->width, record->height, {}, {}};
  for (int plane = 0; plane < kMaxPlanes; ++plane) {
    planes.dat[plane] = record->plane[plane].dat;
    planes.pitch[plane] = record->plane[plane].pitch;
  }
  if (!isUsable(planes, format)) return NADREL_ERROR_PARAM;
  return wrapRecord(image, planes, format);
}

nad_Result nad_IF_initImageDataEx(nadrel_ImageDataEx* record, const nad_Image* image) {
  if (!record || !image) return NADREL_ERROR_PARAM;
  // The checks run on a local snapshot, so a refused image leaves the caller's record untouched.
  const nadrel_ImageDataEx planes = recordOf(*image);
  if (!isUsable(planes, image->format)) return NADREL_ERROR_PARAM;
  *record = planes;
  return NADREL_OK;
}

nad_Result nad_IF_initImageData(nadrel_ImageData* record, const nad_Image* image) {
  if (!record || !image) return NADREL_ERROR_PARAM;
  // The pitches are dropped on the way out. An image of width 100 and pitch 128 at one byte per
  // pixel gives a record that nad_IF_initImage would wrap with pitch 100.
  const nadrel_ImageDataEx planes = recordOf(*image);
  if (!hasValidSizeAndAddresses(planes, image->format)) return NADREL_ERROR_PARAM;
  *record = {planes.width, planes.height, {planes.dat[0], planes.dat[1], planes.dat[2]}};
  return NADREL_OK;
}

nad_Result nad_IF_Image_export(nadrel_ImagePlaneData* record, const nad_Image* image) {
  // nad_IF_initImageDataEx would accept an image of width 0 and describe it without planes, so the
  // stricter test has to come first.
  if (!record || !image || isEmpty(*image) || !isValidFormat(image->format)) return NADREL_ERROR_PARAM;
  nadrel_ImageDataEx planes = {};
  NAD_TRY(nad_IF_initImageDataEx(&planes, image));
  *record = {planes.width, planes.height, {}};
  for (int plane = 0; plane < kMaxPlanes; ++plane) record->plane[plane] = {planes.dat[plane], planes.pitch[plane]};
  return NADREL_OK;
}

nad_Result nad_IF_initializeImageDataExByBuffer(nadrel_ImageDataEx* record, void* buffer, int32_t bufferSize,
                                                int32_t width, int32_t height, const char* formatName) {
  return describeBuffer(nad_IF_initImageDataEx, record, buffer, bufferSize, width, height, formatName);
}

nad_Result nad_IF_initializeImageDataByBuffer(nadrel_ImageData* record, void* buffer, int32_t bufferSize, int32_t width,
                                              int32_t height, const char* formatName) {
  return describeBuffer(nad_IF_initImageData, record, buffer, bufferSize, width, height, formatName);
}

int32_t nad_IF_isAvailableImageEx(const nadrel_ImageDataEx* record, int32_t format) {
  if (!record) return 0;
  // This relies on the 8-bit planar and semi-planar 4:2:2 and 4:2:0 formats having adjacent
  // values. An even width passes without a look at the pitches; for width 5, a luma pitch of 5
  // gives 0 and one of 6 can pass.
  const bool roundsWidthUp = format >= kFormatYuv422Planar && format <= kFormatYvu420Semiplanar;
  return !roundsWidthUp || record->width % 2 == 0 || pitchesHoldRows(*record, format);
}

int32_t nad_IF_isAvailableImage(const nadrel_ImageData* /*record*/, int32_t /*format*/) { return 1; }

int32_t nad_IF_getDisplayMode(int32_t width, int32_t height) {
  // The product is taken in 64 bits, since 65536 x 65536 does not fit in 32.
  const int64_t pixels = int64_t{width} * height;
  if (pixels > kDisplayModePixels.front()) return kDisplayModeAboveAll;
  // The comparison is strict, so an exact match gets its own class: 1920 x 1080 is 2073600 pixels,
  // eight entries are larger, and entry 8 is 2073600. A size of 1900 x 1080 falls short of that
  // and counts one or more further entries.
  return static_cast<int32_t>(std::count_if(kDisplayModePixels.begin(), kDisplayModePixels.end(),
                                            [&](int32_t classPixels) { return classPixels > pixels; }));
}

int32_t nad_IF_getPixelSize(int32_t displayMode) {
  // The cast turns negative modes into large numbers, so one comparison covers both ends. The
  // results 23 and 24 of nad_IF_getDisplayMode have no pixel count and give 0.
  return static_cast<uint32_t>(displayMode) < kDisplayModePixels.size() ? kDisplayModePixels[displayMode] : 0;
}

// The formats that these single out have the same values in both builds.
NAD_EXPORT_ALIAS(nad_com_IF_getDisplayMode, nad_IF_getDisplayMode);
NAD_EXPORT_ALIAS(nad_com_IF_getPixelSize, nad_IF_getPixelSize);
NAD_EXPORT_ALIAS(nad_com_IF_isAvailableImage, nad_IF_isAvailableImage);
NAD_EXPORT_ALIAS(nad_com_IF_isAvailableImageEx, nad_IF_isAvailableImageEx);

}  // namespace nadrel
