// A stand-in for libnadrel_ubwc.so. It reads its records by byte offset and refuses any value that it does not expect.

#include "ubwc_companion.h"

#include <cstring>

namespace {

// initialize accepts a buffer of exactly this size, and finalize clears this many bytes without
// being told the size, so the two must agree.
constexpr int32_t kBufferSize = 4096;

// memcpy reads a field from raw bytes at any alignment. The caller must pick a T whose size
// matches the field, since nothing here checks it.
template <typename T = int32_t>
T field(const void* record, int offset) {
  T value;
  std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof value);
  return value;
}

bool isGreyImage(const void* image) {
  return field(image, 20) == 0 && std::strcmp(field<char*>(image, 24), "UINT8") == 0;
}

}  // namespace

extern "C" {

UbwcProbe ubwcProbe;

const char* nadrel_UbwcKX_getVersion() { return "stand-in"; }

int32_t nadrel_UbwcKX_getBufferSize(const void*) { return kBufferSize; }

// The engine is the caller's own buffer, so nothing is allocated here. Each check returns before
// *engine and liveEngines are touched, so a refused call leaves no engine to finalize.
uint32_t nadrel_UbwcKX_initialize(void** engine, void* buffer, int32_t size, const void* param) {
  if (ubwcProbe.failing == UbwcProbe::kInitialize || size != kBufferSize) return kUbwcFailure;
  if (field<int64_t>(param, 0) != 0 || field(param, 8) != 2 || field(param, 12) != 192) return kUbwcFailure;
  *engine = std::memset(buffer, 0, size);
  ++ubwcProbe.liveEngines;
  return 0;
}

uint32_t nadrel_UbwcKX_setGpuPerformaceMode(void**, int32_t mode) {
  return ubwcProbe.failing == UbwcProbe::kSetMode || mode != 2 ? kUbwcFailure : 0;
}

uint32_t nadrel_UbwcKX_start(void**) { return ubwcProbe.failing == UbwcProbe::kStart ? kUbwcFailure : 0; }

uint32_t nadrel_UbwcKX_finalize(void** engine) {
  std::memset(*engine, 0, kBufferSize);
  --ubwcProbe.liveEngines;
  return 0;
}

uint32_t nadrel_UbwcKX_AllocSVMImage(void**, void* image) {
  if (ubwcProbe.failing == UbwcProbe::kAllocate || !isGreyImage(image)) return kUbwcFailure;
  // Offset 16 holds the pitch and offset 12 the row count, as Downscale uses them. The pointer
  // then overwrites the first bytes of the caller's record, where Downscale and FreeSVMImage read
  // it back.
  const auto* pixels = new uint8_t[field(image, 16) * field(image, 12)];
  std::memcpy(image, &pixels, sizeof pixels);
  ++ubwcProbe.liveImages;
  return 0;
}

uint32_t nadrel_UbwcKX_FreeSVMImage(void**, const void* image) {
  delete[] field<uint8_t*>(image, 0);
  --ubwcProbe.liveImages;
  return 0;
}

uint32_t nadrel_UbwcKX_Downscale(void**, const void* image, const void* source, float scale) {
  const int32_t width = field(source, 16);
  const bool isExpected = scale == 0.5F && isGreyImage(image) && field(source, 8) == width * field(source, 20) * 2 &&
                          field(source, 12) == kUbwcParameter && field(source, 24) == width && field(source, 28) == 0 &&
                          field<int64_t>(source, 32) == 1;
  if (!isExpected) return kUbwcFailure;
  for (int32_t y = 0; y < field(image, 12); ++y) {
    const uint8_t* from = field<uint8_t*>(source, 0) + 2 * y * width;
    uint8_t* to = field<uint8_t*>(image, 0) + y * field(image, 16);
    for (int32_t x = 0, count = field(image, 8); x < count; ++x, from += 2) {
      // Adding 2 before dividing by 4 rounds to nearest: 10, 10, 11 and 11 sum to 42 and give 11,
      // where plain division would give 10.
      to[x] = (from[0] + from[1] + from[width] + from[width + 1] + 2) / 4;
    }
  }
  ++ubwcProbe.downscales;
  return 0;
}

}  // extern "C"
