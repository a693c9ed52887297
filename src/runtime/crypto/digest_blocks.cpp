#include "runtime/crypto/digest_blocks.h"

#include <bit>
#include <cstring>

#include "runtime/crypto/digest_constants.h"

// The working variables keep the letters that the standards give them.

namespace nadrel {
namespace {

static_assert(std::endian::native == std::endian::little);

/// Runs `round(variables, number)` on a copy of the chaining value, then adds the outcome to it.
template <typename Word, size_t Count, typename Round>
void mixRounds(uint8_t* chainingValue, size_t rounds, Round round) {
  std::array<Word, Count> start;
  std::memcpy(start.data(), chainingValue, sizeof start);
  std::array<Word, Count> variables = start;
  for (size_t number = 0; number < rounds; ++number) variables = round(variables, number);
  for (size_t index = 0; index < Count; ++index) variables[index] += start[index];
  std::memcpy(chainingValue, variables.data(), sizeof variables);
}

/// A message schedule whose first 16 words are the block, read big-endian.
template <typename Word, size_t Rounds>
std::array<Word, Rounds> scheduleFrom(const uint8_t* block) {
  std::array<Word, Rounds> words{};
  for (size_t byte = 0; byte < 16 * sizeof(Word); ++byte)
    words[byte / sizeof(Word)] = words[byte / sizeof(Word)] << 8 | block[byte];
  return words;
}

constexpr auto choose(auto x, auto y, auto z) { return (x & y) ^ (~x & z); }
constexpr auto majority(auto x, auto y, auto z) { return (x & y) ^ (x & z) ^ (y & z); }

struct Sha2Shifts {
  std::array<int, 3> schedule0, schedule1, round0, round1;
};

template <typename Word, size_t Rounds>
void mixSha2Block(uint8_t* chainingValue, const uint8_t* block, const Sha2Shifts& shifts) {
  const auto small = [](Word x, const auto& by) { return std::rotr(x, by[0]) ^ std::rotr(x, by[1]) ^ x >> by[2]; };
  const auto big = [](Word x, const auto& by) {
    return std::rotr(x, by[0]) ^ std::rotr(x, by[1]) ^ std::rotr(x, by[2]);
  };

  std::array w = scheduleFrom<Word, Rounds>(block);
  for (size_t t = 16; t < Rounds; ++t)
    w[t] = small(w[t - 2], shifts.schedule1) + w[t - 7] + small(w[t - 15], shifts.schedule0) + w[t - 16];
  mixRounds<Word, 8>(chainingValue, Rounds, [&](const std::array<Word, 8>& variables, size_t t) {
    const auto [a, b, c, d, e, f, g, h] = variables;
    const auto constant = static_cast<Word>(kSha2RoundConstants[t] >> (64 - 8 * sizeof(Word)));
    const Word sum = h + big(e, shifts.round1) + choose(e, f, g) + constant + w[t];
    return std::array{sum + big(a, shifts.round0) + majority(a, b, c), a, b, c, d + sum, e, f, g};
  });
}

}  // namespace

void mixMd5Block(uint8_t* chainingValue, const uint8_t* block) {
  static constexpr int kRotations[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  std::array<uint32_t, 16> words;
  std::memcpy(words.data(), block, sizeof words);
  mixRounds<uint32_t, 4>(chainingValue, 64, [&](const std::array<uint32_t, 4>& variables, size_t i) {
    const auto [a, b, c, d] = variables;
    const size_t stage = i / 16;
    const uint32_t mixed = std::array{choose(b, c, d), choose(d, b, c), b ^ c ^ d, c ^ (b | ~d)}[stage];
    const uint32_t word = words[std::array{i, 5 * i + 1, 3 * i + 5, 7 * i}[stage] % 16];
    return std::array{d, b + std::rotl(a + mixed + kMd5Sines[i] + word, kRotations[stage][i % 4]), b, c};
  });
}

void mixSha1Block(uint8_t* chainingValue, const uint8_t* block) {
  static constexpr std::array<uint32_t, 4> kStageConstants{0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};
  std::array w = scheduleFrom<uint32_t, 80>(block);
  for (size_t t = 16; t < w.size(); ++t) w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  mixRounds<uint32_t, 5>(chainingValue, w.size(), [&](const std::array<uint32_t, 5>& variables, size_t t) {
    const auto [a, b, c, d, e] = variables;
    const uint32_t mixed = std::array{choose(b, c, d), b ^ c ^ d, majority(b, c, d), b ^ c ^ d}[t / 20];
    return std::array{std::rotl(a, 5) + mixed + e + kStageConstants[t / 20] + w[t], a, std::rotl(b, 30), c, d};
  });
}

void mixSha256Block(uint8_t* chainingValue, const uint8_t* block) {
  mixSha2Block<uint32_t, 64>(chainingValue, block, {{7, 18, 3}, {17, 19, 10}, {2, 13, 22}, {6, 11, 25}});
}

void mixSha512Block(uint8_t* chainingValue, const uint8_t* block) {
  mixSha2Block<uint64_t, 80>(chainingValue, block, {{1, 8, 7}, {19, 61, 6}, {28, 34, 39}, {14, 18, 41}});
}

}  // namespace nadrel
