// The pixel formats in which the stabiliser takes its frames: a row per format, a column per layer that reads it.
#pragma once

#include <algorithm>
#include <array>

#include "image/descriptor/format.h"

namespace nadrel {

/// A format of input frames, and what each programming interface makes of it.
struct InputFormat {
  int32_t format;
  /// Whether the engine API's initialize takes it, by name. The engine keeps its frame copies in it.
  bool forEngine;
  /// Whether the host API's init takes it.
  bool forHost;
  /// For a host format: the format in which the engine adapter builds the engine, and the name under which it logs
  /// the host's format. kFormatNone and null for the others.
  int32_t engineFormat;
  const char* adapterName;
};

inline constexpr std::array<InputFormat, 9> kInputFormats = {{
    {kFormatYuv422Planar, true, true, kFormatYuv422Planar, "YUV422_PLANAR"},
    {kFormatYuv420Planar, true, true, kFormatYuv420Planar, "YUV420_PLANAR"},
    {kFormatYuv420Semiplanar, true, true, kFormatYuv420Semiplanar, "YUV420_SEMIPLANAR"},
    {kFormatYvu420Semiplanar, true, true, kFormatYvu420Semiplanar, "YVU420_SEMIPLANAR"},
    // Ten-bit samples fill the top of 16-bit words, so the engine takes them for 16-bit ones.
    {kFormatYuv10b420Semiplanar, false, true, NADREL_IMAGE_FORMAT_YUV16B420_SEMIPLANAR, "YUV10B420_SEMIPLANAR"},
    {kFormatYvu10b420Semiplanar, false, true, NADREL_IMAGE_FORMAT_YVU16B420_SEMIPLANAR, "YVU10B420_SEMIPLANAR"},
    {NADREL_IMAGE_FORMAT_YUV16B420_SEMIPLANAR, true, false, kFormatNone, nullptr},
    {NADREL_IMAGE_FORMAT_YVU16B420_SEMIPLANAR, true, false, kFormatNone, nullptr},
    // The engine works on the companion library's 8-bit reduction of the compressed frames.
    {NADREL_IMAGE_FORMAT_QCOM_UBWCTP10, false, true, kFormatYuv420Semiplanar, "YUV420_SEMIPLANAR"},
}};

static_assert(std::ranges::all_of(kInputFormats,
                                  [](const InputFormat& row) {
                                    return row.forHost == (row.adapterName != nullptr) &&
                                           row.forHost == (row.engineFormat != kFormatNone);
                                  }),
              "exactly the host's formats have a name and a format for the engine");

/// The row of `format` if the interface that `reader` names takes it (&InputFormat::forEngine or ::forHost), else null.
constexpr const InputFormat* findInputFormat(int32_t format, bool InputFormat::*reader) {
  const auto* row = std::ranges::find(kInputFormats, format, &InputFormat::format);
  return row != kInputFormats.end() && (*row).*reader ? row : nullptr;
}

}  // namespace nadrel
