#pragma once

#include "image/descriptor/image.h"
#include "sim/frame.h"

namespace nadrel {

/// A view of a simulated frame's luma, valid as long as the frame is.
inline nad_Image lumaOf(const sim::Frame& frame) {
  return wrapPlane(const_cast<uint8_t*>(frame.luma()), frame.width, frame.height, frame.width, kFormatUint8);
}

}  // namespace nadrel
