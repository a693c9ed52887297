// All OpenGL ES calls go through one table that binds each entry point on its first use, so the library loads on a
// device whatever GL version its driver has.
#pragma once

#include <GLES3/gl32.h>
// The extension header needs the core one before it.
#include <GLES2/gl2ext.h>

#include <atomic>

#include "runtime/base.h"

namespace nadrel {

template <typename Function>
struct GlesSlot;

/// One function pointer of the table. Atomic, because two threads may make their first call through it at once.
template <typename Return, typename... Arguments>
struct GlesSlot<Return(Arguments...)> {
  std::atomic<Return (*)(Arguments...)> address;

  Return operator()(Arguments... arguments) const { return address.load(std::memory_order_relaxed)(arguments...); }
};

/// One slot for each entry point of OpenGL ES 3.2, under its own name. A slot holds a stub until its first call and the
/// driver's address from then on. A call of an entry point that the driver lacks does nothing, returns zero and is
/// reported by the thread's next nad_Gles_glCheckErrors.
struct GlesApi {
#define NAD_GL_ENTRY(name) GlesSlot<decltype(::name)> name;
#include "gpu/gles_entry_points.def"
#undef NAD_GL_ENTRY
};

NAD_EXPORT GlesApi* const nad_Gles_api;

/// The table, to call through: `gl().glFinish()`.
inline const GlesApi& gl() { return *nad_Gles_api; }

/// The address that EGL gives for `name`, or 0.
NAD_EXPORT uint64_t nad_Gles_getProcAddress(const char* name);

/// NADREL_ERROR_GENERAL if a GL call of this thread has failed since the last check. Empties GL's error queue.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Gles_glCheckErrors();

/// The part of nad_Gles_glCheckErrors that leaves the driver alone: whether an entry point was missing.
NAD_NODISCARD nad_Result checkGlEntryPoints();

}  // namespace nadrel
