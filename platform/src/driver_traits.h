#pragma once

#include "platform/test_controls.h"

namespace nadrel::platform {

/// The traits in force. They change only while no other thread uses EGL.
const DriverTraits& driverTraits();

}  // namespace nadrel::platform
