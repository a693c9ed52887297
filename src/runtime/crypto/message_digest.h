#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

enum DigestType : uint32_t {
  kDigestMd5,
  kDigestSha1,
  kDigestSha224,
  kDigestSha256,
  kDigestSha384,
  kDigestSha512,
  kDigestSha512To224,
  kDigestSha512To256
};

struct DigestAlgorithm;

/// Digests a message that arrives in pieces. The three operations are set by init. Serves one thread at a time.
struct nad_MessageDigest {
  nad_Heap2* heap;
  uint8_t* state;  ///< The partial block, then the chaining value.
  const DigestAlgorithm* algorithm;
  void (*reset)(nad_MessageDigest*);
  void (*update)(nad_MessageDigest*, const uint8_t* data, uint64_t length);
  /// Adds `data`, writes at most `outLength` leading bytes of the digest, and resets.
  void (*finish)(nad_MessageDigest*, uint8_t* out, int32_t outLength, const uint8_t* data, uint64_t length);
  uint64_t totalLength;
  uint32_t buffered;
  uint32_t isExternal;  ///< The state belongs to the caller.
};

/// The size of the state for a DigestType.
NAD_EXPORT uint32_t nad_MessageDigest_getBufferSize(uint32_t type);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MessageDigest(nad_MessageDigest* digest, nad_Heap2* heap);
/// The state comes from the heap when `stateBuffer` is null. NADREL_ERROR_UNSUPPORTED for an unknown type.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MessageDigest_init(nad_MessageDigest* digest, void* stateBuffer, uint32_t type);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MessageDigest_recycle(nad_MessageDigest* digest);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MessageDigest(nad_MessageDigest* digest);

/// init and finish in one call.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MessageDigest_getDigest(nad_Heap2* heap, void* stateBuffer, uint32_t type,
                                                                uint8_t* out, int32_t outLength, const uint8_t* data,
                                                                uint64_t length);
/// These write 16 and 20 bytes, and need no heap.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MessageDigest_MD5_128(uint8_t* out, const uint8_t* data, uint64_t length);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MessageDigest_SHA1_160(uint8_t* out, const uint8_t* data, uint64_t length);

}  // namespace nadrel
