/*
 * Hashes a message with MD5 or a SHA variant, driven by one table row per algorithm. init binds a
 * digest to its row and a state area; update fills the partial block there and mixes each full
 * block into the chaining value behind it; finish pads, writes the result and resets for the next
 * message. Padding goes through update too, so it is counted and mixed like message bytes.
 */
#include "runtime/crypto/message_digest.h"

#include <algorithm>

#include "runtime/crypto/digest_blocks.h"
#include "runtime/crypto/digest_constants.h"
#include "runtime/heap/heap_array.h"
#include "runtime/object.h"

namespace nadrel {

// `stateSize` must cover at least a block plus the chaining value, for MD5 64 + 16 = 80 bytes.
// `digestSize` may be smaller than the chaining value: SHA-224 writes 28 of its 32 bytes.
struct DigestAlgorithm {
  void (*mixBlock)(uint8_t* chainingValue, const uint8_t* block);
  const void* start;
  uint32_t wordSize;
  uint32_t chainingWords;
  int32_t digestSize;
  uint32_t stateSize;
  bool isBigEndian = true;

  uint32_t blockSize() const { return 16 * wordSize; }
};

namespace {

// Indexed by DigestType, so the rows must keep its order. MD5 can share the SHA-1 start because
// its four words are the first four of SHA-1's five, and chainingWords ends the copy there.
constexpr std::array<DigestAlgorithm, 8> kAlgorithms{{
    {mixMd5Block, &kSha1Start, 4, 4, 16, 80, false},
    {mixSha1Block, &kSha1Start, 4, 5, 20, 340},
    {mixSha256Block, &kSha224Start, 4, 8, 28, 288},
    {mixSha256Block, &kSha256Start, 4, 8, 32, 288},
    {mixSha512Block, &kSha384Start, 8, 8, 48, 704},
    {mixSha512Block, &kSha512Start, 8, 8, 64, 704},
    {mixSha512Block, &kSha512To224Start, 8, 8, 28, 704},
    {mixSha512Block, &kSha512To256Start, 8, 8, 32, 704},
}};

uint8_t* chainingValueOf(const nad_MessageDigest& digest) { return digest.state + digest.algorithm->blockSize(); }

void reset(nad_MessageDigest* digest) {
  const DigestAlgorithm& algorithm = *digest->algorithm;
  digest->totalLength = digest->buffered = 0;
  std::memcpy(chainingValueOf(*digest), algorithm.start, algorithm.chainingWords * algorithm.wordSize);
}

void update(nad_MessageDigest* digest, const uint8_t* data, uint64_t length) {
  const uint32_t blockSize = digest->algorithm->blockSize();
  while (data && length > 0) {
    // Never crosses the end of a block. With 60 of 64 bytes buffered, 10 new bytes go in as 4,
    // which complete and mix the block, and then 6.
    const auto taken = static_cast<uint32_t>(std::min<uint64_t>(length, blockSize - digest->buffered));
    std::memcpy(digest->state + digest->buffered, data, taken);
    digest->buffered = (digest->buffered + taken) % blockSize;
    if (digest->buffered == 0) digest->algorithm->mixBlock(chainingValueOf(*digest), digest->state);
    digest->totalLength += taken;
    data += taken;
    length -= taken;
  }
}

/// A one bit, zeros, and the message's length in bits as two words that end a block.
void appendPadding(nad_MessageDigest& digest) {
  const DigestAlgorithm& algorithm = *digest.algorithm;
  const uint32_t lengthSize = 2 * algorithm.wordSize;
  // Taken before any padding, because update adds the padding to totalLength too. A 3-byte message
  // gives 24 here.
  const std::array<uint64_t, 2> bits{digest.totalLength << 3, digest.totalLength >> 61};

  uint8_t filler = 0x80;
  // Runs at least once, so the one bit is always added. With 60 of 64 bytes buffered the length no
  // longer fits: the filler completes that block and goes on to byte 56 of the next.
  do {
    update(&digest, &filler, 1);
    filler = 0;
  } while (digest.buffered != algorithm.blockSize() - lengthSize);
  for (uint32_t index = 0; index < lengthSize; ++index) {
    // Walks up from the lowest byte for MD5 and down from the highest for the others. The last
    // byte fills the block, so update mixes it.
    const uint32_t significance = algorithm.isBigEndian ? lengthSize - 1 - index : index;
    update(&digest, reinterpret_cast<const uint8_t*>(bits.data()) + significance, 1);
  }
}

void finish(nad_MessageDigest* digest, uint8_t* out, int32_t outLength, const uint8_t* data, uint64_t length) {
  const DigestAlgorithm& algorithm = *digest->algorithm;
  update(digest, data, length);
  appendPadding(*digest);
  // XOR with wordSize - 1 mirrors an index within its word: for 4-byte words, 0, 1, 2, 3 read
  // bytes 3, 2, 1, 0.
  const uint32_t byteSwap = algorithm.isBigEndian ? algorithm.wordSize - 1 : 0;
  // A null `out` or an `outLength` of 0 or less writes nothing, but the digest is still reset.
  for (int32_t index = 0; out && index < std::min(outLength, algorithm.digestSize); ++index) {
    out[index] = chainingValueOf(*digest)[index ^ byteSwap];
  }
  reset(digest);
}

template <DigestType Type>
NAD_NODISCARD nad_Result digestOnStack(uint8_t* out, const uint8_t* data, uint64_t length) {
  std::array<uint8_t, kAlgorithms[Type].stateSize> state;
  return nad_MessageDigest_getDigest(nullptr, state.data(), Type, out, kAlgorithms[Type].digestSize, data, length);
}

}  // namespace

uint32_t nad_MessageDigest_getBufferSize(uint32_t type) {
  return type < kAlgorithms.size() ? kAlgorithms[type].stateSize : kInvalidBufferSize;
}

nad_Result nad_construct_MessageDigest(nad_MessageDigest* digest, nad_Heap2* heap) {
  return constructOnHeap(digest, heap);
}

nad_Result nad_MessageDigest_init(nad_MessageDigest* digest, void* stateBuffer, uint32_t type) {
  // Gives up any earlier state before the type is checked, so the digest must already be
  // constructed, and a failed init does not keep the old state.
  NAD_TRY(nad_MessageDigest_recycle(digest));
  if (type >= kAlgorithms.size()) return NADREL_ERROR_UNSUPPORTED;
  const DigestAlgorithm& algorithm = kAlgorithms[type];
  uint8_t* state =
      stateBuffer ? static_cast<uint8_t*>(stateBuffer) : allocate<uint8_t>(digest->heap, algorithm.stateSize);
  if (!state) return NADREL_ERROR_MALLOC;

  std::fill_n(state, algorithm.stateSize, 0);
  *digest = {digest->heap, state, &algorithm, reset, update, finish};
  // Must follow the assignment above, which zeroes it. recycle reads it to decide whether to
  // release the state.
  digest->isExternal = stateBuffer != nullptr;
  reset(digest);
  return NADREL_OK;
}

nad_Result nad_MessageDigest_recycle(nad_MessageDigest* digest) {
  if (!digest->isExternal) release(digest->heap, digest->state);
  return constructOnHeap(digest, digest->heap);
}

nad_Result nad_destruct_MessageDigest(nad_MessageDigest* digest) {
  return recycleAndClear(digest, nad_MessageDigest_recycle);
}

nad_Result nad_MessageDigest_getDigest(nad_Heap2* heap, void* stateBuffer, uint32_t type, uint8_t* out,
                                       int32_t outLength, const uint8_t* data, uint64_t length) {
  nad_MessageDigest digest{heap};
  NAD_TRY(nad_MessageDigest_init(&digest, stateBuffer, type));
  finish(&digest, out, outLength, data, length);
  return nad_destruct_MessageDigest(&digest);
}

nad_Result nad_MessageDigest_MD5_128(uint8_t* out, const uint8_t* data, uint64_t length) {
  return digestOnStack<kDigestMd5>(out, data, length);
}

nad_Result nad_MessageDigest_SHA1_160(uint8_t* out, const uint8_t* data, uint64_t length) {
  return digestOnStack<kDigestSha1>(out, data, length);
}

NAD_EXPORT_ALIAS(nad_com_MessageDigest_getBufferSize, nad_MessageDigest_getBufferSize);
NAD_EXPORT_ALIAS(nad_com_construct_MessageDigest, nad_construct_MessageDigest);
NAD_EXPORT_ALIAS(nad_com_MessageDigest_init, nad_MessageDigest_init);
NAD_EXPORT_ALIAS(nad_com_MessageDigest_recycle, nad_MessageDigest_recycle);
NAD_EXPORT_ALIAS(nad_com_destruct_MessageDigest, nad_destruct_MessageDigest);
NAD_EXPORT_ALIAS(nad_com_MessageDigest_getDigest, nad_MessageDigest_getDigest);
NAD_EXPORT_ALIAS(nad_com_MessageDigest_MD5_128, nad_MessageDigest_MD5_128);
NAD_EXPORT_ALIAS(nad_com_MessageDigest_SHA1_160, nad_MessageDigest_SHA1_160);

}  // namespace nadrel
