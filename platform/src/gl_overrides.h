#pragma once

#include <string_view>

#include "mesa.h"

namespace nadrel::platform {

using ProcAddress = __eglMustCastToProperFunctionPointerType;

/// The stand-in's version of a GL entry point, or null where Mesa's own will do. Together they add GL_EXT_YUV_target,
/// the extensions of the driver's traits and drawing into graphic buffers, as far as the stabiliser uses them.
ProcAddress findGlOverride(std::string_view name);

}  // namespace nadrel::platform
