#include "runtime/crypto/cipher.h"

#include <array>

#include "runtime/heap/heap_array.h"

namespace nadrel {
namespace {

constexpr uint32_t kRounds = 16;
constexpr size_t kBoxSize = 256;
constexpr uint32_t kMinKeyLength = 4;
constexpr uint32_t kMaxKeyLength = 16;

/// The source of the starting tables. Changing either constant makes every enciphered text unreadable.
class TableGenerator {
 public:
  explicit TableGenerator(uint32_t keyLength) : state_(step(step(keyLength * kMultiplier) ^ kMask)) {}

  uint32_t state() const { return state_; }

  uint32_t nextWord() {
    uint32_t word = 0;
    for (int byte = 0; byte < 4; ++byte) word = word << 8 | std::exchange(state_, step(state_)) >> 24;
    return word;
  }

 private:
  static constexpr uint32_t kMultiplier = 0x9E3779B9;
  static constexpr uint32_t kMask = 0x6A09E667;
  static uint32_t step(uint32_t x) { return x * (x + 1) + 1; }

  uint32_t state_;
};

uint32_t roundFunction(const uint32_t* boxes, uint32_t x) {
  const auto box = [&](size_t number) { return boxes[number * kBoxSize + (x >> (24 - 8 * number) & 0xFF)]; };
  return ((box(0) + box(1)) ^ box(2)) + box(3);
}

/// Deciphering is the same network with the subkeys taken from the other end.
NAD_NODISCARD nad_Result runNetwork(const nad_Cipher& cipher, const uint32_t* subkey, ptrdiff_t direction,
                                    uint32_t& left, uint32_t& right) {
  for (uint32_t round = 0; round < cipher.rounds; ++round, subkey += direction) {
    left ^= *subkey;
    right ^= roundFunction(cipher.boxes, left);
    std::swap(left, right);
  }
  std::swap(left, right);
  right ^= subkey[0];
  left ^= subkey[direction];
  return NADREL_OK;
}

void scheduleKey(nad_Cipher& cipher, std::span<const uint8_t> key) {
  const std::array tables{std::span(cipher.subkeys, cipher.rounds + 2), std::span(cipher.boxes, 4 * kBoxSize)};
  TableGenerator generator(static_cast<uint32_t>(key.size()));
  size_t cursor = 0;
  uint32_t generated = 0;
  for (const std::span table : tables) {
    for (uint32_t& word : table) {
      for (int byte = 0; byte < 4; ++byte) word = word << 8 | key[cursor++ % key.size()];
      generated = generator.nextWord();
      word ^= generated;
    }
  }

  uint32_t left = generator.state();
  uint32_t right = generated;
  for (const std::span table : tables) {
    for (size_t index = 0; index < table.size(); index += 2) {
      (void)nad_Cipher_encipher(&cipher, &left, &right);  // The network has no failure of its own.
      table[index] = left;
      table[index + 1] = right;
    }
  }
}

}  // namespace

nad_Result nad_construct_Cipher(nad_Cipher* cipher, nad_Heap2* heap) {
  *cipher = {.rounds = kRounds, .heap = heap};
  return NADREL_OK;
}

nad_Result nad_Cipher_init(nad_Cipher* cipher, uint32_t keyLength, const uint8_t* key) {
  NAD_TRY(nad_Cipher_memClear(cipher));
  NAD_TRY(reallocateZeroed(cipher->heap, cipher->subkeys, cipher->rounds + 2));
  NAD_TRY(reallocateZeroed(cipher->heap, cipher->boxes, 4 * kBoxSize));
  if (keyLength < kMinKeyLength || keyLength > kMaxKeyLength) return NADREL_ERROR_PARAM;
  scheduleKey(*cipher, {key, keyLength});
  return NADREL_OK;
}

nad_Result nad_Cipher_encipher(const nad_Cipher* cipher, uint32_t* left, uint32_t* right) {
  return runNetwork(*cipher, cipher->subkeys, +1, *left, *right);
}

nad_Result nad_Cipher_decipher(const nad_Cipher* cipher, uint32_t* left, uint32_t* right) {
  return runNetwork(*cipher, cipher->subkeys + cipher->rounds + 1, -1, *left, *right);
}

nad_Result nad_Cipher_memClear(nad_Cipher* cipher) {
  release(cipher->heap, cipher->subkeys, cipher->boxes);
  return NADREL_OK;
}

nad_Result nad_destruct_Cipher(nad_Cipher* cipher) { return nad_Cipher_memClear(cipher); }

NAD_EXPORT_ALIAS(nad_com_construct_Cipher, nad_construct_Cipher);
NAD_EXPORT_ALIAS(nad_com_Cipher_init, nad_Cipher_init);
NAD_EXPORT_ALIAS(nad_com_Cipher_encipher, nad_Cipher_encipher);
NAD_EXPORT_ALIAS(nad_com_Cipher_decipher, nad_Cipher_decipher);
NAD_EXPORT_ALIAS(nad_com_Cipher_memClear, nad_Cipher_memClear);
NAD_EXPORT_ALIAS(nad_com_destruct_Cipher, nad_destruct_Cipher);

}  // namespace nadrel
