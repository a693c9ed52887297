/*
 * Gives the second build its own image functions and format tables without a second
 * implementation. At compile time it derives the build's numbering from the engine's by leaving
 * out the formats that only the engine has. That map goes into kComImageBuild, to which the
 * functions below forward, and it also picks the rows of the name and layout tables. The format
 * predicates instead translate the number and ask the engine's own predicate, while the queries by
 * name first look the name up and then ask for a size. Everything shared here is constant, so the
 * functions keep no state of their own between calls.
 */
#include "image/second_build/descriptor.h"

#include <algorithm>

#include "runtime/second_build/second_build.h"

namespace nadrel {
namespace {

// A format added to the engine must either be listed here or be counted in kComFormatCount. In the
// second case its place matters: the formats that follow it move up by one in this build's
// numbering as well.
constexpr int32_t kEngineOnlyFormats[] = {NADREL_IMAGE_FORMAT_YUV10B420_PLANAR,
                                          NADREL_IMAGE_FORMAT_YUV16B420_SEMIPLANAR,
                                          NADREL_IMAGE_FORMAT_YVU16B420_SEMIPLANAR, NADREL_IMAGE_FORMAT_PD10};
// Keeps the table below exactly full. With a format too many in the list, the last entries would
// stay 0 and pass for the engine's format 0; with one too few, the filling would run past the end
// of the array.
static_assert(kComFormatCount + std::size(kEngineOnlyFormats) == kFormatCount);

// Indexed by this build's number, it holds the engine's. The order is kept and the gaps are
// closed: if the engine had formats 0 to 5 and only 2 and 4 were its own, the table would be 0, 1,
// 3, 5, and this build's 2 would mean the engine's 3. With four formats left out, a format that
// follows all of them is numbered 4 lower here.
constexpr std::array<uint8_t, kComFormatCount> kEngineFormats = [] {
  std::array<uint8_t, kComFormatCount> formats = {};
  size_t count = 0;
  // The counter is a uint8_t like the entries, so kFormatCount must not exceed 255; beyond that it
  // would wrap to 0 before reaching the limit. As this runs at compile time, the result would be a
  // build error and not a hang.
  for (uint8_t format = 0; format < kFormatCount; ++format) {
    // `count` advances only for a format that is kept, which is what closes the gaps.
    if (std::ranges::count(kEngineOnlyFormats, format) == 0) formats[count++] = format;
  }
  return formats;
}();

/// One column of the engine's format table, in this build's numbering.
template <typename Field>
constexpr std::array<Field, kComFormatCount> columnOf(Field FormatInfo::*field) {
  std::array<Field, kComFormatCount> column = {};
  // The engine's table is indexed by the engine's number, hence the step through kEngineFormats.
  // Indexing it with `format` directly would give wrong rows from the first omitted format
  // onwards.
  for (size_t format = 0; format < column.size(); ++format)
    column[format] = kFormatTable[kEngineFormats[format]].*field;
  return column;
}

}  // namespace

// The one object behind the functions below. It joins the numbering to this build's own heap
// functions. constinit guarantees that it is ready before any dynamic initialisation, so static
// objects elsewhere may use it in their constructors.
constinit const ImageBuild kComImageBuild = {kEngineFormats, {}, nad_com_Heap2_malloc, nad_com_Heap2_free};

// To be indexed with this build's numbers; an engine number would find the wrong row, or none,
// once an omitted format lies below it. The strings themselves are the engine's, as only the
// pointers are copied.
constinit const std::array<const char*, kComFormatCount> nad_com_Image_formatNameTable = columnOf(&FormatInfo::name);
// Holds copies of the layouts, taken at compile time, so a change to a layout in the engine's
// table carries over without an edit here.
constinit const std::array<FormatLayout, kComFormatCount> nad_com_Image_planeLayoutTable =
    columnOf(&FormatInfo::layout);

// `query` selects the quantity, such as NADREL_IMAGE_SIZE_ALL or NADREL_IMAGE_LINES_Y. The line
// queries by name further down pass a width of 0, because a number of rows depends on the height
// alone.
int32_t nad_com_Image_getSize(int32_t width, int32_t height, int32_t format, int32_t query) {
  return kComImageBuild.size(width, height, format, query);
}

// The result is in this build's numbering, so it can go straight into nad_com_Image_getSize, as
// the queries by name do with the same two methods.
int32_t nad_com_Image_getImageFormat(const char* name) { return kComImageBuild.formatNamed(name); }

const char* nad_com_Image_getImageFormatStr(int32_t format) { return kComImageBuild.nameOf(format); }

NAD_NODISCARD nad_Result nad_com_destruct_Image(nad_Image* image) { return kComImageBuild.destruct(image); }

NAD_NODISCARD nad_Result nad_com_Image_initWithPitch(nad_Image* image, int32_t width, int32_t height,
                                                     const nad_ImagePlanes* planes, int32_t format) {
  return kComImageBuild.initWithPitch(image, width, height, planes, format);
}

NAD_NODISCARD nad_Result nad_com_Image_init(nad_Image* image, int32_t width, int32_t height, void* planes,
                                            int32_t format) {
  return kComImageBuild.init(image, width, height, planes, format);
}

NAD_NODISCARD nad_Result nad_com_Image_initByBuffer(nad_Image* image, int32_t width, int32_t height, void* buffer,
                                                    int32_t bufferSize, int32_t format) {
  return kComImageBuild.initByBuffer(image, width, height, buffer, bufferSize, format);
}

NAD_NODISCARD nad_Result nad_com_Image_initSubImage(nad_Image* view, const nad_Image* source, int32_t x, int32_t y,
                                                    int32_t width, int32_t height) {
  return kComImageBuild.initSubImage(view, source, x, y, width, height);
}

// Both descriptors must be in this build's numbering. An image set up by the engine's functions
// may carry a number that means another format here, even though its memory is laid out the same
// way.
NAD_NODISCARD nad_Result nad_com_Image_copy(nad_Image* destination, const nad_Image* source) {
  return kComImageBuild.copy(destination, source);
}

NAD_NODISCARD nad_Result nad_com_Image_partialCopy(nad_Image* destination, const nad_Image* source, int32_t x,
                                                   int32_t y, const nad_Rect* rect) {
  return kComImageBuild.partialCopy(destination, source, x, y, rect);
}

// The four functions differ only in the selector. The suffix of the name and the selector are
// separate arguments because their spellings differ, as in UV and kUv.
#define NAD_PLANE_VIEW(plane, selector)                                                                        \
  nad_Result nad_com_Image_initSubImage##plane(nad_Image* view, const nad_Image* source, int32_t x, int32_t y, \
                                               int32_t width, int32_t height) {                                \
    return kComImageBuild.initPlaneView(PlaneSelector::selector, view, source, x, y, width, height);           \
  }

NAD_PLANE_VIEW(Y, kY)
NAD_PLANE_VIEW(U, kU)
NAD_PLANE_VIEW(V, kV)
NAD_PLANE_VIEW(UV, kUv)

#define NAD_PREDICATE(name) \
  int32_t nad_com_Image_##name(int32_t format) { return nad_Image_##name(kComImageBuild.toEngine(format)); }

NAD_PREDICATE(isRgb)
NAD_PREDICATE(isUint8888)
NAD_PREDICATE(isYuv)
NAD_PREDICATE(isYuv444Interleaved)
NAD_PREDICATE(isYuv444)
NAD_PREDICATE(isYuv422Interleaved)
NAD_PREDICATE(isYuv422)
NAD_PREDICATE(isYvu422)
NAD_PREDICATE(isYuv420)
NAD_PREDICATE(isYvu420)
NAD_PREDICATE(isYuvPlanar)
NAD_PREDICATE(isYuvSemiplanar)
NAD_PREDICATE(isYvuSemiplanar)
NAD_PREDICATE(isYuv10b420Semiplanar)
NAD_PREDICATE(isYuv10bPacked420Semiplanar)
NAD_PREDICATE(isYuv10bPacked422Interleaved)
NAD_PREDICATE(isBayer8)
NAD_PREDICATE(isBayer10Unpacked)
NAD_PREDICATE(isBayer10M8L2Packed)
NAD_PREDICATE(isBayer12Unpacked)
NAD_PREDICATE(isBayer16)
NAD_PREDICATE(isBayerUnpacked)

#define NAD_QUERIES_BY_NAME(plane, sizeQuery, linesQuery)                                         \
  int32_t nad_com_IF_getImageSize##plane(int32_t width, int32_t height, const char* formatName) { \
    return kComImageBuild.size(width, height, kComImageBuild.formatNamed(formatName), sizeQuery); \
  }                                                                                               \
  int32_t nad_com_IF_getImageLines##plane(int32_t height, const char* formatName) {               \
    return kComImageBuild.size(0, height, kComImageBuild.formatNamed(formatName), linesQuery);    \
  }

NAD_QUERIES_BY_NAME(, NADREL_IMAGE_SIZE_ALL, NADREL_IMAGE_LINES)
NAD_QUERIES_BY_NAME(Y, NADREL_IMAGE_SIZE_Y, NADREL_IMAGE_LINES_Y)
NAD_QUERIES_BY_NAME(U, NADREL_IMAGE_SIZE_U, NADREL_IMAGE_LINES_U)
NAD_QUERIES_BY_NAME(V, NADREL_IMAGE_SIZE_V, NADREL_IMAGE_LINES_V)
NAD_QUERIES_BY_NAME(UV, NADREL_IMAGE_SIZE_UV, NADREL_IMAGE_LINES_UV)

#undef NAD_PLANE_VIEW
#undef NAD_PREDICATE
#undef NAD_QUERIES_BY_NAME

}  // namespace nadrel
