#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

/// A 64-bit block cipher with Blowfish's structure but starting tables of its own, so the two do not interoperate.
/// Once keyed, any number of threads may use it.
struct nad_Cipher {
  uint32_t rounds;
  uint32_t* subkeys;  ///< rounds + 2 words.
  uint32_t* boxes;    ///< Four boxes of 256 words.
  nad_Heap2* heap;
};

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Cipher(nad_Cipher* cipher, nad_Heap2* heap);
/// The key is 4 to 16 bytes long. May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Cipher_init(nad_Cipher* cipher, uint32_t keyLength, const uint8_t* key);
/// Both work in place on a block's two halves, and need a successful init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Cipher_encipher(const nad_Cipher* cipher, uint32_t* left, uint32_t* right);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Cipher_decipher(const nad_Cipher* cipher, uint32_t* left, uint32_t* right);
/// Both free the tables.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Cipher_memClear(nad_Cipher* cipher);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Cipher(nad_Cipher* cipher);

}  // namespace nadrel
