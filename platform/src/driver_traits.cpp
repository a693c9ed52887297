/*
 * Keeps one set of traits for the process; the end of a ScopedDriver restores the defaults, not an
 * earlier set.
 */
#include "driver_traits.h"

#include <utility>

namespace nadrel::platform {
namespace {

DriverTraits currentTraits;

}  // namespace

const DriverTraits& driverTraits() { return currentTraits; }

ScopedDriver::ScopedDriver(DriverTraits traits) { currentTraits = std::move(traits); }

ScopedDriver::~ScopedDriver() { currentTraits = {}; }

}  // namespace nadrel::platform
