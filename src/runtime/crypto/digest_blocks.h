#pragma once

#include <cstdint>

namespace nadrel {

// Each mixes one block of a message into a chaining value, whose words are in the machine's byte order and need not be
// aligned. SHA-512 takes blocks of 128 bytes, the others of 64.

void mixMd5Block(uint8_t* chainingValue, const uint8_t* block);
void mixSha1Block(uint8_t* chainingValue, const uint8_t* block);
void mixSha256Block(uint8_t* chainingValue, const uint8_t* block);
void mixSha512Block(uint8_t* chainingValue, const uint8_t* block);

}  // namespace nadrel
