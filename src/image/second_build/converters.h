// The converters of the second build. Each behaves as its namesake without `com_`, on images in the second build's
// numbering. The fills, and the lookups that need no translation, are aliases beside their namesakes.
#pragma once

#include "image/bayer/demosaic.h"
#include "image/convert/converter.h"

// clang-format off
/// Calls X(type, name) for each converter. The second build has none for INT32, for 16-bit 4:2:0, or between planar and
/// semi-planar 4:2:0.
#define NAD_COM_CONVERTERS(X) \
  X(Converter, ImageRgb10bPackedXbgr_toRgb888) \
  X(Converter, ImageRgb10bPackedXbgr_toYuv16b444Planar) \
  X(Converter, ImageRgb10bPackedXbgr_toYuv16b422Planar) \
  X(Converter, ImageRgb161616_toRgb888) \
  X(Converter, ImageRgba32f_toRgb888) \
  X(Converter, ImageRgba32f_toYuv10b422Planar) \
  X(Converter, ImageRgba32f_toYuv32f422Planar) \
  X(Converter, ImageYuv10b420Semiplanar_toYuv420Semiplanar) \
  X(Converter, ImageYuv10b420Semiplanar_toYuv10bPacked420Semiplanar) \
  X(Converter, ImageYuv10bPacked420Semiplanar_toYuv10b420Semiplanar) \
  X(Converter, ImageYuv10bPacked420Semiplanar_toYuv420Semiplanar) \
  X(Converter, ImageYuv10b422planar_toYuv10bPakced422Interleaved) \
  X(Converter, ImageYuv16b422planar_toYuv10bPakced422Interleaved) \
  X(Converter, ImageYuv10bPacked422Interleaved_toYuv10b422Planar) \
  X(Converter, ImageYuv10bPacked422Interleaved_toYuv16b422Planar) \
  X(Converter, ImageYuv10b422Planar_toYuv16b422planar) \
  X(Converter, ImageYuv16b422Planar_toYuv10b422planar) \
  X(Converter, ImageYuv16b422planar_toYuv422Planar) \
  X(Converter, ImageYuv16b444Planar_toYuv444Planar) \
  X(Converter, ImageYuv16b422planar_toRgb10bPackedXbgr) \
  X(Converter, ImageYuv16b444Planar_toRgb10bPackedXbgr) \
  X(Converter, ImageYuv32f422planar_toYuv422Planar) \
  X(Converter, ImageYuv32f422planar_toRgba32f) \
  X(Converter, ImageRgb565_toRgb888) \
  X(Converter, ImageRgb565_toUint8888) \
  X(RectConverter, ImageRgb565_toYuv422Interleaved) \
  X(Converter, ImageRgb888_toRgb565) \
  X(RectConverter, ImageRgb888_toRgb565_withRect) \
  X(Converter, ImageRgb888_toUint8888) \
  X(RectConverter, ImageRgb888_toUint8888_withRect) \
  X(Converter, ImageRgb888_toRgb161616) \
  X(Converter, ImageRgb888_toRgb10bPackedXbgr) \
  X(Converter, ImageRgb888_toYuv444Planar) \
  X(Converter, ImageRgb888_toYuv422Planar) \
  X(AligningConverter, ImageRgb888_toYuv422Planar_withRect) \
  X(Converter, ImageRgb888_toYuv422Semiplanar) \
  X(AligningConverter, ImageRgb888_toYuv422Semiplanar_withRect) \
  X(Converter, ImageRgb888_toYvu422Semiplanar) \
  X(AligningConverter, ImageRgb888_toYvu422Semiplanar_withRect) \
  X(Converter, ImageRgb888_toYuv444Interleaved) \
  X(Converter, ImageRgb888_toYuv422Interleaved) \
  X(RectConverter, ImageRgb888_toYuv422Interleaved_withRect) \
  X(Converter, ImageRgb888_toYuv420Planar) \
  X(AligningConverter, ImageRgb888_toYuv420Planar_withRect) \
  X(Converter, ImageRgb888_toYuv420Semiplanar) \
  X(AligningConverter, ImageRgb888_toYuv420Semiplanar_withRect) \
  X(Converter, ImageRgb888_toYvu420Semiplanar) \
  X(AligningConverter, ImageRgb888_toYvu420Semiplanar_withRect) \
  X(Converter, ImageUint16_toUint8) \
  X(Converter, ImageUint8_toUint16) \
  X(Converter, ImageUint8888_toRgb888) \
  X(Converter, ImageUint8888_toRgb565) \
  X(Converter, ImageUint8888_toYuv444Planar) \
  X(Converter, ImageUint8888_toYuv422Planar) \
  X(Converter, ImageUint8888_toYuv422Semiplanar) \
  X(Converter, ImageUint8888_toYvu422Semiplanar) \
  X(Converter, ImageUint8888_toYuv420Planar) \
  X(Converter, ImageUint8888_toYuv420Semiplanar) \
  X(Converter, ImageUint8888_toYvu420Semiplanar) \
  X(Converter, ImageUint8888_toYuv444Interleaved) \
  X(RectConverter, ImageUint8888_toYuv422Interleaved) \
  X(Converter, ImageYuv420Planar_toRgb888) \
  X(AligningConverter, ImageYuv420Planar_toRgb888_withRect) \
  X(Converter, ImageYuv420Semiplanar_toRgb888) \
  X(AligningConverter, ImageYuv420Semiplanar_toRgb888_withRect) \
  X(Converter, ImageYvu420Semiplanar_toRgb888) \
  X(AligningConverter, ImageYvu420Semiplanar_toRgb888_withRect) \
  X(Converter, ImageYuv420Planar_toUint8888) \
  X(Converter, ImageYuv420Semiplanar_toUint8888) \
  X(AligningConverter, ImageYuv420Semiplanar_toUint8888_withRect) \
  X(Converter, ImageYvu420Semiplanar_toUint8888) \
  X(AligningConverter, ImageYvu420Semiplanar_toUint8888_withRect) \
  X(Converter, ImageYuv420Semiplanar_toYuv422Interleaved) \
  X(Converter, ImageYuv420Semiplanar_toYuv422Planar) \
  X(Converter, ImageYuv420Semiplanar_toYuv10b420Semiplanar) \
  X(Converter, ImageYuv420Semiplanar_toYuv10bPacked420Semiplanar) \
  X(Converter, ImageYuv444Planar_toRgb888) \
  X(Converter, ImageYuv422Interleaved_toRgb888) \
  X(Converter, ImageYuv422Interleaved_toUint8888) \
  X(Converter, ImageYuv422Planar_toRgb888) \
  X(Converter, ImageYuv422Planar_toUint8888) \
  X(Converter, ImageYuv422Semiplanar_toRgb888) \
  X(Converter, ImageYuv422Semiplanar_toUint8888) \
  X(Converter, ImageYvu422Semiplanar_toRgb888) \
  X(Converter, ImageYvu422Semiplanar_toUint8888) \
  X(RectConverter, ImageYuv444Interleaved_toRgb888_withRect) \
  X(Converter, ImageYuv444Interleaved_toRgb888) \
  X(Converter, ImageYuv422Interleaved_toYuv420Semiplanar) \
  X(Converter, ImageYuv422Planar_toYuv420Semiplanar) \
  X(Converter, ImageYuv444Planar_toYuv16b444Planar) \
  X(Converter, ImageYuv422Planar_toYuv16b422planar) \
  X(Converter, ImageYuv422Planar_toYuv32f422planar) \
  X(LumaReducer, ImageUint8_toYUint8Shrink) \
  X(LumaReducer, ImageYuvPlanarSemiplanar_toYUint8Shrink) \
  X(LumaReducer, ImageYuv444Planar_toYUint8Shrink) \
  X(LumaReducer, ImageYuv444Interleaved_toYUint8Shrink) \
  X(LumaReducer, ImageYuv422Interleaved_toYUint8Shrink) \
  X(LumaReducer, ImageRgb565_toYUint8Shrink) \
  X(LumaReducer, ImageRgb888_toYUint8Shrink) \
  X(LumaReducer, ImageUint8888_toYUint8Shrink) \
  X(LumaReducer, ImageUint16_toYUint8Shrink) \
  X(LumaReducer, ImageYuv10b420Semiplanar_toYUint8Shrink) \
  X(Converter, ImageRgb888_toBayer8) \
  X(Converter, ImageRgb888_toBayer16) \
  X(Converter, Image_conv_Rgb888ToBayer16) \
  X(Converter, ImageYuv444Interleaved_toBayer8) \
  X(LumaReducer, ImageBayer8_toYUint8Shrink) \
  X(LumaReducer, ImageBayer10Unpacked_toYUint8Shrink) \
  X(LumaReducer, ImageBayer12Unpacked_toYUint8Shrink) \
  X(LumaReducer, ImageBayer16_toYUint8Shrink) \
  X(LumaReducer, ImageBayer10M8L2Packed_toYUint8Shrink) \
  X(Converter, ImageBayer8_toRgb888) \
  X(Converter, ImageBayer16_toRgb888) \
  X(LumaReducer, Image_toYUint8Shrink)

/// Calls X(type, name) for each function that chooses a converter by the two formats.
#define NAD_COM_DISPATCHERS(X) \
  X(Converter, Image_convert) \
  X(Converter, Image_conv_toUint8) \
  X(Converter, Image_conv_toUint16) \
  X(Converter, Image_conv_toRgb565) \
  X(Converter, Image_conv_toRgb888) \
  X(Converter, Image_conv_toRgb10bPackedXbgr) \
  X(Converter, Image_conv_toRgb161616) \
  X(Converter, Image_conv_toRgba32f) \
  X(Converter, Image_conv_toUint8888) \
  X(Converter, Image_conv_toYuv444Planar) \
  X(Converter, Image_conv_toYuv422Interleaved) \
  X(Converter, Image_conv_toYuv422Planar) \
  X(Converter, Image_conv_toYuv422Semiplanar) \
  X(Converter, Image_conv_toYvu422Semiplanar) \
  X(Converter, Image_conv_toYuv420Planar) \
  X(Converter, Image_conv_toYuv420Semiplanar) \
  X(Converter, Image_conv_toYvu420Semiplanar) \
  X(Converter, Image_conv_toYuv10b422Planar) \
  X(Converter, Image_conv_toYuv10b420Semiplanar) \
  X(Converter, Image_conv_toYvu10b420Semiplanar) \
  X(Converter, Image_conv_toYuv10bPacked422Interleaved) \
  X(Converter, Image_conv_toYuv10bPacked420Semiplanar) \
  X(Converter, Image_conv_toYuv16b444Planar) \
  X(Converter, Image_conv_toYuv16b422Planar) \
  X(Converter, Image_conv_toYuv32f422Planar) \
  X(Converter, Image_conv_toBayer8) \
  X(Converter, Image_conv_toBayer16) \
  X(AligningConverter, Image_conv_toRgb565_withRect) \
  X(AligningConverter, Image_conv_toRgb888_withRect) \
  X(AligningConverter, Image_conv_toUint8888_withRect) \
  X(AligningConverter, Image_conv_toYuv422Interleaved_withRect) \
  X(AligningConverter, Image_conv_toYuv422Planar_withRect) \
  X(AligningConverter, Image_conv_toYuv422Semiplanar_withRect) \
  X(AligningConverter, Image_conv_toYvu422Semiplanar_withRect) \
  X(AligningConverter, Image_conv_toYuv420Planar_withRect) \
  X(AligningConverter, Image_conv_toYuv420Semiplanar_withRect) \
  X(AligningConverter, Image_conv_toYvu420Semiplanar_withRect)
// clang-format on

namespace nadrel {

// Type is the name of a function type, so an entry such as X(Converter, ImageRgb565_toRgb888)
// becomes `NAD_EXPORT Converter nad_com_ImageRgb565_toRgb888;`, a complete function declaration
// without a parameter list. It must not be a pointer type, which would declare a variable instead.
// A function type can declare a function but cannot define one, which is why converters.cpp has a
// NAD_TWIN_ macro with written-out parameters for each type; a type added to the lists needs one
// there too, with the same parameters.
#define NAD_DECLARE_TWIN(Type, name) NAD_EXPORT Type nad_com_##name;
// Callers see no difference between the two lists; the split takes effect in converters.cpp, where
// it selects callConverter or callDispatcher. A name belongs in one list only: twice would merely
// repeat the declaration here, but would define the function twice there. A function that chooses
// by both formats belongs with the dispatchers, or it would carry out routes that this build
// refuses, such as Image_convert from planar to semi-planar 4:2:0. A new entry also needs an
// engine function named nad_ plus the entry's name, with the parameters of its type.
NAD_COM_CONVERTERS(NAD_DECLARE_TWIN)
NAD_COM_DISPATCHERS(NAD_DECLARE_TWIN)
#undef NAD_DECLARE_TWIN

NAD_EXPORT NAD_NODISCARD nad_Result nad_com_ImageFloat_toUint8(nad_Image* destination, const nad_Image* source,
                                                               float scale, float offset);
// Declared by hand, like the float converter above, because its last parameter fits none of the
// list types; the variant without parameters, ImageBayer16_toRgb888, is in the list. Both images
// are in this build's numbering and must not be null, or the call returns NADREL_ERROR_PARAM.
// `param` is handed on untranslated. The destination's descriptor may be rewritten if the
// converter changes it, so a destination that still has to be set up must not be shared between
// threads during the call.
NAD_EXPORT NAD_NODISCARD nad_Result nad_com_ImageBayer16_toRgb888WithParam(nad_Image* destination,
                                                                           const nad_Image* source,
                                                                           const nad_ImageBayer16ConvParam* param);
// `format` is this build's number, not the engine's: it is translated once inside, so a caller
// that has already translated it would have it mapped a second time and could end up asking about
// another format. No image takes part, and the four index pointers go to the engine's function as
// they are.
NAD_EXPORT NAD_NODISCARD nad_Result nad_com_ImageYuv10bPacked422Interleaved_getYuvIndex(uint32_t* firstLuma,
                                                                                        uint32_t* secondLuma,
                                                                                        uint32_t* u, uint32_t* v,
                                                                                        int32_t format);

}  // namespace nadrel
