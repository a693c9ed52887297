/*
 * Fills a table of GL pointers with stubs that look up their entry point when first called, put
 * its address in their own slot and forward the call. Later calls through the slot skip the stub.
 * Failed look-ups set a per-thread flag that the error checks report and clear.
 */
#include "gpu/gles_api.h"

#include <EGL/egl.h>

#include <algorithm>

namespace nadrel {
namespace {

thread_local bool entryPointWasMissing = false;

/// A string literal as a template argument.
template <size_t Size>
struct EntryName {
  // Size counts the terminating null, so text remains a C string.
  constexpr EntryName(const char (&literal)[Size]) { std::copy_n(literal, Size, text); }
  char text[Size];
};

/// Binds `Slot` and forwards the call. The slot's type supplies the template's other arguments.
template <auto Slot, EntryName Name, typename Return, typename... Arguments>
Return nad_Gles_lazyStub(Arguments... arguments) {
  const auto entryPoint = reinterpret_cast<Return (*)(Arguments...)>(nad_Gles_getProcAddress(Name.text));
  if (!entryPoint) {
    // The slot keeps the stub, so the next call looks the name up again.
    entryPointWasMissing = true;
    return Return();
  }
  (nad_Gles_api->*Slot).address.store(entryPoint, std::memory_order_relaxed);
  return entryPoint(arguments...);
}

constinit GlesApi table = {
#define NAD_GL_ENTRY(name) {{static_cast<decltype(&::name)>(nad_Gles_lazyStub<&GlesApi::name, #name>)}},
#include "gpu/gles_entry_points.def"
#undef NAD_GL_ENTRY
};

static_assert(sizeof table == 358 * sizeof(void*), "Outside callers index the table as an array of pointers.");

}  // namespace

GlesApi* const nad_Gles_api = &table;

uint64_t nad_Gles_getProcAddress(const char* name) { return reinterpret_cast<uint64_t>(eglGetProcAddress(name)); }

nad_Result checkGlEntryPoints() {
  return std::exchange(entryPointWasMissing, false) ? NADREL_ERROR_GENERAL : NADREL_OK;
}

nad_Result nad_Gles_glCheckErrors() {
  nad_Result result = NADREL_OK;
  while (gl().glGetError() != GL_NO_ERROR) result = NADREL_ERROR_GENERAL;
  // Must follow the loop: a missing glGetError returns 0, which ends the loop, and shows only in
  // the flag.
  return result | checkGlEntryPoints();
}

}  // namespace nadrel
