#include "runtime/second_build/fast_hash.h"

#include <algorithm>
#include <array>
#include <bit>

namespace nadrel {
namespace {

/// The little-endian word at `offset`, with zeros past the end. A zero word scrambles to zero, so the tail needs no
/// cases.
uint32_t wordAt(const void* data, int32_t length, int64_t offset) {
  uint32_t word = 0;
  if (offset < length)
    std::memcpy(&word, static_cast<const std::byte*>(data) + offset, std::min<size_t>(length - offset, sizeof word));
  return word;
}

uint32_t avalanche(uint32_t hash) {
  hash = (hash ^ hash >> 16) * 0x85ebca6b;
  hash = (hash ^ hash >> 13) * 0xc2b2ae35;
  return hash ^ hash >> 16;
}

void spreadOverLanes(uint32_t* state) {
  state[0] += state[1] + state[2] + state[3];
  for (int lane = 1; lane < 4; ++lane) state[lane] += state[0];
}

}  // namespace

void nad_com_fasthash32(uint32_t* state, const void* data, int32_t length) {
  uint32_t hash = *state;
  for (int64_t offset = 0; offset < length; offset += 4) {
    hash ^= std::rotl(wordAt(data, length, offset) * 0xcc9e2d51, 15) * 0x1b873593;
    if (offset + 4 <= length) hash = std::rotl(hash, 13) * 5 + 0xe6546b64;
  }
  *state = avalanche(hash ^ length);
}

void nad_com_fasthash128(uint32_t* state, const void* data, int32_t length) {
  constexpr std::array<uint32_t, 4> kMultipliers{0x239b961b, 0xab0e9789, 0x38b34ae5, 0xa1e38b93};
  constexpr std::array<uint32_t, 4> kAddends{0x561ccd1b, 0x0bcaa747, 0x96cd1c35, 0x32ac3b17};
  for (int64_t offset = 0; offset < length; offset += 16) {
    for (int lane = 0; lane < 4; ++lane) {
      const int next = (lane + 1) % 4;
      state[lane] ^=
          std::rotl(wordAt(data, length, offset + 4 * lane) * kMultipliers[lane], 15 + lane) * kMultipliers[next];
      if (offset + 16 <= length)
        state[lane] = (std::rotl(state[lane], 19 - 2 * lane) + state[next]) * 5 + kAddends[lane];
    }
  }
  for (int lane = 0; lane < 4; ++lane) state[lane] ^= length;
  spreadOverLanes(state);
  std::transform(state, state + 4, state, avalanche);
  spreadOverLanes(state);
}

}  // namespace nadrel
