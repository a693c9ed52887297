/*
 * Runs the engine's converters for callers whose images carry the second build's format numbers.
 * Macros expand the two lists of converters.h into functions that only forward: an entry of the
 * converter list goes straight to callConverter, one of the dispatcher list first through
 * callDispatcher, which turns away the routes that the second build lacks. callConverter
 * translates copies of both descriptors, calls the engine's function on them and writes the
 * destination back only if a field changed. No state is kept between calls, and the copies point
 * at the caller's own planes, so the pixels are written in place.
 */
#include "image/second_build/converters.h"

#include <array>
#include <tuple>

#include "image/bayer/mosaic.h"
#include "image/bayer/reduce_green.h"
#include "image/convert/channel_order.h"
#include "image/convert/convert.h"
#include "image/convert/from_deep_rgb.h"
#include "image/convert/from_deep_yuv.h"
#include "image/convert/from_rgb565.h"
#include "image/convert/from_rgb888.h"
#include "image/convert/from_scalar.h"
#include "image/convert/from_uint8888.h"
#include "image/convert/from_yuv420.h"
#include "image/convert/from_yuv444_422.h"
#include "image/convert/reduce_luma.h"
#include "image/second_build/descriptor.h"

namespace nadrel {
namespace {

// Takes the descriptor by value, so only the copy is renumbered and the caller's image keeps its
// format. The planes are shared, not duplicated.
nad_Image inEngineNumbering(nad_Image image) {
  image.format = kComImageBuild.toEngine(image.format);
  return image;
}

// The fields whose change makes callConverter write the destination back. The heap is not among
// them, so a change of the heap alone would be dropped. std::to_array matters: a plain array would
// decay to a pointer in the tuple, and two descriptors would then differ by the addresses of their
// arrays even with equal contents.
auto fieldsOf(const nad_Image& image) {
  return std::tuple(image.width, image.height, image.format, image.isExternal, std::to_array(image.planes),
                    std::to_array(image.pitches));
}

/// Runs one of the engine's converters on renumbered copies of the descriptors. It may allocate: the two builds' heap
/// functions differ only for blocks of size 0, which an image never holds.
template <typename... Arguments>
NAD_NODISCARD nad_Result callConverter(nad_Result (*converter)(nad_Image*, const nad_Image*, Arguments...),
                                       nad_Image* destination, const nad_Image* source, Arguments... arguments) {
  // Comes first because both descriptors are dereferenced for the copies below.
  if (!destination || !source) return NADREL_ERROR_PARAM;
  // Kept untouched as the reference for the comparison after the call. It holds the engine's
  // number, as `to` does, so the renumbering itself does not count as a change.
  const nad_Image before = inEngineNumbering(*destination);
  const nad_Image from = inEngineNumbering(*source);
  nad_Image to = before;
  // An image converted onto itself must still look like one object to the converter, so both
  // arguments then point at `to`. With two separate copies, the converter could not tell by
  // address that source and destination are the same, and would not see its own changes to the
  // descriptor through the source.
  const nad_Result result = converter(&to, destination == source ? &to : &from, arguments...);

  // An unchanged descriptor is not written, because several threads may be converting rectangles into it.
  if (fieldsOf(to) != fieldsOf(before)) {
    // A converter changes a format only to UINT8 or RGB888, which have the same values in both builds.
    if (to.format == before.format) to.format = destination->format;
    *destination = to;
  }
  // Returned after the write-back, which does not depend on success: if a converter sets up the
  // destination and then fails, the caller's descriptor still has the planes and can release them.
  return result;
}

/// The formats concerned have the same values in both builds.
bool isEngineOnlyRoute(int32_t destination, int32_t source) {
  // Covers both chroma orders, so planar 4:2:0 is cut off from either. A route from one
  // semi-planar order to the other matches none of the cases below and stays open.
  const auto isSemiplanar420 = [](int32_t format) {
    return format == kFormatYuv420Semiplanar || format == kFormatYvu420Semiplanar;
  };
  // The test is symmetric: YUV420_PLANAR to YVU420_SEMIPLANAR matches the second case and the
  // reverse matches the third, while INT32 on either side is enough by itself.
  return destination == kFormatInt32 || source == kFormatInt32 ||
         (destination == kFormatYuv420Planar && isSemiplanar420(source)) ||
         (source == kFormatYuv420Planar && isSemiplanar420(destination));
}

// Needed for functions that choose by both formats, since the engine's choice includes routes that
// the second build does not have. The formats are tested as the caller gave them, before any
// translation.
template <typename... Arguments>
NAD_NODISCARD nad_Result callDispatcher(nad_Result (*dispatcher)(nad_Image*, const nad_Image*, Arguments...),
                                        nad_Image* destination, const nad_Image* source, Arguments... arguments) {
  if (!isEngineOnlyRoute(destination->format, source->format)) {
    // The usual path: Image_convert from RGB888 to YUV420_PLANAR, for example, matches no
    // engine-only case and runs exactly as a listed converter would.
    return callConverter(dispatcher, destination, source, arguments...);
  }
  // No route starts from an image without a format, so the dispatcher judges the destination and then refuses.
  const nad_Image nothing = {};
  // The destination is still the caller's, so the error code comes from the engine's own checks
  // instead of being chosen here.
  return callConverter(dispatcher, destination, &nothing, arguments...);
}

}  // namespace

// One such macro exists for each type name used in the lists, because a definition needs its
// parameters spelled out. Their types must equal those of the engine's function exactly:
// callConverter deduces Arguments both from the function pointer and from the values, and a
// mismatch does not compile.
#define NAD_TWIN_Converter(call, name)                                         \
  nad_Result nad_com_##name(nad_Image* destination, const nad_Image* source) { \
    return call(nad_##name, destination, source);                              \
  }
#define NAD_TWIN_RectConverter(call, name)                                                           \
  nad_Result nad_com_##name(nad_Image* destination, const nad_Image* source, const nad_Rect* rect) { \
    return call(nad_##name, destination, source, rect);                                              \
  }
// Differs from RectConverter only in that `rect` is not const. The caller's pointer is passed on
// as it is, so whatever the converter writes to the rectangle reaches the caller.
#define NAD_TWIN_AligningConverter(call, name)                                                 \
  nad_Result nad_com_##name(nad_Image* destination, const nad_Image* source, nad_Rect* rect) { \
    return call(nad_##name, destination, source, rect);                                        \
  }
#define NAD_TWIN_LumaReducer(call, name)                                                                             \
  nad_Result nad_com_##name(nad_Image* destination, const nad_Image* source, const nad_Rect* rect, int32_t factor) { \
    return call(nad_##name, destination, source, rect, factor);                                                      \
  }
// Pastes the entry's type onto NAD_TWIN_ to pick the macro with the right parameters, and fixes
// the helper that it calls. X(RectConverter, ImageRgb565_toYuv422Interleaved) thus becomes
// NAD_TWIN_RectConverter(callConverter, ImageRgb565_toYuv422Interleaved).
#define NAD_CONVERTER_TWIN(Type, name) NAD_TWIN_##Type(callConverter, name)
#define NAD_DISPATCHER_TWIN(Type, name) NAD_TWIN_##Type(callDispatcher, name)

NAD_COM_CONVERTERS(NAD_CONVERTER_TWIN)
NAD_COM_DISPATCHERS(NAD_DISPATCHER_TWIN)

nad_Result nad_com_ImageFloat_toUint8(nad_Image* destination, const nad_Image* source, float scale, float offset) {
  // Written out because no type in the lists takes two floats. Both values pass through unchanged.
  return callConverter(nad_ImageFloat_toUint8, destination, source, scale, offset);
}

nad_Result nad_com_ImageBayer16_toRgb888WithParam(nad_Image* destination, const nad_Image* source,
                                                  const nad_ImageBayer16ConvParam* param) {
  // Only the two images are translated; `param` reaches the engine as the caller's own pointer.
  return callConverter(nad_ImageBayer16_toRgb888WithParam, destination, source, param);
}

nad_Result nad_com_ImageYuv10bPacked422Interleaved_getYuvIndex(uint32_t* firstLuma, uint32_t* secondLuma, uint32_t* u,
                                                               uint32_t* v, int32_t format) {
  // Has no images, so callConverter does not apply: the format is the one argument that needs
  // translating, and the engine's function works directly on the caller's four pointers.
  return nad_ImageYuv10bPacked422Interleaved_getYuvIndex(firstLuma, secondLuma, u, v, kComImageBuild.toEngine(format));
}

}  // namespace nadrel
