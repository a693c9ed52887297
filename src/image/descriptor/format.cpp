/*
 * Publishes the facts in kFormatTable to callers outside the C++ code. Two exported tables are
 * filled from its rows at compile time, while sizes and name lookups go through kEngineImageBuild.
 * The predicates need neither: they compare the family in a format's row.
 */
#include "image/descriptor/format.h"

#include <algorithm>

#include "image/descriptor/image_build.h"

namespace nadrel {

static_assert(sizeof(FormatLayout) == 16, "the exported layout table has sixteen bytes a row");

// A format's row sits at the index of its value, and the aliases start at index kFormatCount, so
// "YUY2" is row 91 and "NV21" row 93. constinit makes the table ready before any static
// initialiser runs.
constinit const std::array<FormatName, kFormatCount + kFormatAliases.size()> nad_Image_formatNameTable = [] {
  std::array<FormatName, kFormatCount + kFormatAliases.size()> rows = {};
  for (int32_t format = 0; format < kFormatCount; ++format) rows[format] = {format, kFormatTable[format].name};
  std::copy(kFormatAliases.begin(), kFormatAliases.end(), rows.begin() + kFormatCount);
  return rows;
}();

constinit const std::array<FormatLayout, kFormatCount> nad_Image_planeLayoutTable = [] {
  std::array<FormatLayout, kFormatCount> rows = {};
  for (int32_t format = 0; format < kFormatCount; ++format) rows[format] = kFormatTable[format].layout;
  return rows;
}();

int32_t nad_Image_getSize(int32_t width, int32_t height, int32_t format, int32_t query) {
  return kEngineImageBuild.size(width, height, format, query);
}

// An alias does not survive a round trip: "NV21" gives a value whose name is "YVU420_SEMIPLANAR".
int32_t nad_Image_getImageFormat(const char* name) { return kEngineImageBuild.formatNamed(name); }

const char* nad_Image_getImageFormatStr(int32_t format) { return kEngineImageBuild.nameOf(format); }

// The using enum lets each list below name its families bare. A value that is no format takes the
// row of "NONE", whose family kOther is in none of the lists, and so answers 0.
#define NAD_FORMAT_PREDICATE(name, ...)        \
  int32_t nad_Image_is##name(int32_t format) { \
    using enum FormatFamily;                   \
    return isInFamily(format, __VA_ARGS__);    \
  }

// A new family joins a predicate only when it is listed here. YUV16B422_PLANAR, for one, is in
// kDeepYuvPlanar, so isYuvPlanar gives 1 and isYuv gives 0.
NAD_FORMAT_PREDICATE(Rgb, kRgb)
NAD_FORMAT_PREDICATE(Uint8888, kUint8888)
NAD_FORMAT_PREDICATE(Yuv, kYuv444Interleaved, kYuv444Planar, kYuv422Interleaved, kYuv422Planar, kYuv422Semiplanar,
                     kYvu422Semiplanar, kYuv420Planar, kYuv420Semiplanar, kYvu420Semiplanar)
NAD_FORMAT_PREDICATE(Yuv444Interleaved, kYuv444Interleaved)
NAD_FORMAT_PREDICATE(Yuv444, kYuv444Interleaved, kYuv444Planar)
NAD_FORMAT_PREDICATE(Yuv422Interleaved, kYuv422Interleaved)
NAD_FORMAT_PREDICATE(Yuv422, kYuv422Interleaved, kYuv422Planar, kYuv422Semiplanar)
NAD_FORMAT_PREDICATE(Yvu422, kYvu422Semiplanar)
NAD_FORMAT_PREDICATE(Yuv420, kYuv420Planar, kYuv420Semiplanar)
NAD_FORMAT_PREDICATE(Yvu420, kYvu420Semiplanar)
NAD_FORMAT_PREDICATE(YuvPlanar, kYuv444Planar, kYuv422Planar, kYuv420Planar, kDeepYuvPlanar)
NAD_FORMAT_PREDICATE(YuvSemiplanar, kYuv422Semiplanar, kYuv420Semiplanar)
NAD_FORMAT_PREDICATE(YvuSemiplanar, kYvu422Semiplanar, kYvu420Semiplanar)
NAD_FORMAT_PREDICATE(Yuv10b420Semiplanar, kYuv10b420Semiplanar)
NAD_FORMAT_PREDICATE(Yuv10bPacked420Semiplanar, kYuv10bPacked420)
NAD_FORMAT_PREDICATE(Yuv10bPacked422Interleaved, kYuv10bPacked422)
NAD_FORMAT_PREDICATE(Bayer8, kBayer8)
NAD_FORMAT_PREDICATE(Bayer10Unpacked, kBayer10Unpacked)
NAD_FORMAT_PREDICATE(Bayer10M8L2Packed, kBayer10Packed)
NAD_FORMAT_PREDICATE(Bayer12Unpacked, kBayer12Unpacked)
NAD_FORMAT_PREDICATE(Bayer16, kBayer16)
NAD_FORMAT_PREDICATE(BayerUnpacked, kBayer10Unpacked, kBayer12Unpacked, kBayer16)

#undef NAD_FORMAT_PREDICATE

}  // namespace nadrel
