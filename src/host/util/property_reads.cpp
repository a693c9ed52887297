// The utilities' reads of system properties, through the library that has them, if the process has loaded it.

#include "nadrel/internal_utils.h"

#include <array>

#include "host/util/parse_number.h"
#include "host/util/resource_owners.h"
#include "runtime/base.h"

namespace nadrel {
namespace {

template <typename Number>
NAD_NODISCARD nad_Result readNumberProperty(const char* name, Number* value) {
  if (!value) return NADREL_ERROR_PARAM;
  // Zeroed, so the text parses as 0 even if the getter writes nothing.
  std::array<char, 256> text{};
  NAD_TRY(NadrelUtils_internal_getPropertyStr(name, text.data()));
  *value = parseNumber<Number>(text.data());
  return NADREL_OK;
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

nad_Result NadrelUtils_internal_getPropertyInt32(const char* name, int32_t* value) {
  return readNumberProperty(name, value);
}

nad_Result NadrelUtils_internal_getPropertyInt64(const char* name, int64_t* value) {
  return readNumberProperty(name, value);
}

nad_Result NadrelUtils_internal_getPropertyFloat(const char* name, float* value) {
  return readNumberProperty(name, value);
}

nad_Result NadrelUtils_internal_getPropertyDouble(const char* name, double* value) {
  return readNumberProperty(name, value);
}

// There is no size parameter: the caller's buffer must hold the whole text and its terminator.
nad_Result NadrelUtils_internal_getPropertyStr(const char* name, char* value) {
  if (!name || !value) return NADREL_ERROR_PARAM;
  // RTLD_NOLOAD finds the library only if the process has it already, yet a hit still counts as a
  // reference, which SharedLibrary gives back on return.
  const SharedLibrary library(dlopen(NADREL_PROPERTY_LIBRARY, RTLD_NOW | RTLD_NOLOAD));
  int (*getProperty)(const char* name, char* value) = nullptr;
  if (!library || !bindSymbol(library, "__system_property_get", getProperty)) return NADREL_ERROR_NOT_FOUND;
  // The returned length is dropped, so a property that is not set gives NADREL_OK and an empty
  // text, which the number readers turn into 0.
  getProperty(name, value);
  return NADREL_OK;
}
