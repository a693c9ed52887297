/*
 * Copies, fills and reverses bytes in place; the three swaps share one helper that rejects null,
 * while copy and fill use their pointers unchecked.
 */
#include "runtime/heap/bytes.h"

#include <algorithm>

namespace nadrel {
namespace {

NAD_NODISCARD nad_Result reverseBytes(void* bytes, size_t count) {
  if (!bytes) return NADREL_ERROR_PARAM;
  std::reverse(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + count);
  return NADREL_OK;
}

}  // namespace

nad_Result nad_8bit_memcpy(uint8_t* destination, const uint8_t* source, uint32_t size) {
  // The upward order shows when areas overlap: with `destination` at `source` + 1, the first byte
  // spreads over the whole destination.
  for (size_t i = 0; i < size; ++i) destination[i] = source[i];
  return NADREL_OK;
}

nad_Result nad_8bit_memset(uint8_t* destination, uint32_t value, uint32_t size) {
  // A value of 0x1FF fills with 0xFF.
  std::fill_n(destination, size, static_cast<uint8_t>(value));
  return NADREL_OK;
}

nad_Result nad_swapbo2(void* bytes) { return reverseBytes(bytes, 2); }
nad_Result nad_swapbo4(void* bytes) { return reverseBytes(bytes, 4); }
nad_Result nad_swapbo8(void* bytes) { return reverseBytes(bytes, 8); }

NAD_EXPORT_ALIAS(nad_com_8bit_memcpy, nad_8bit_memcpy);
NAD_EXPORT_ALIAS(nad_com_8bit_memset, nad_8bit_memset);
NAD_EXPORT_ALIAS(nad_com_swapbo2, nad_swapbo2);
NAD_EXPORT_ALIAS(nad_com_swapbo4, nad_swapbo4);
NAD_EXPORT_ALIAS(nad_com_swapbo8, nad_swapbo8);

}  // namespace nadrel
