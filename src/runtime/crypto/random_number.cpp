/*
 * Produces pseudo-random 32-bit words with a Mersenne Twister and maps them to integer ranges.
 * Construct picks the default type, init allocates and seeds the state for the type then set, and
 * each draw replaces one state word and returns a tempered copy of it. Ranged draws are built on
 * the plain ones and may use up several.
 */
#include "runtime/crypto/random_number.h"

#include <bit>
#include <limits>

#include "runtime/heap/heap_array.h"

namespace nadrel {
namespace {

constexpr TwisterParams kMt19937{32, 624, 397, 31,         0x80000000, 0x7FFFFFFF, 11,
                                 18, 7,   15,  0x9908B0DF, 0x9D2C5680, 0xEFC60000};
/// The size, twist and tempering of MT11213B with the offset and split of MT19937.
constexpr TwisterParams kShortState{32, 351, 397, 31,         0x80000000, 0x7FFFFFFF, 11,
                                    17, 7,   15,  0xCCAB8EE7, 0x31B6AB00, 0xFFE50000};

constexpr int kSeedTableBits = 12;
constexpr uint32_t kSeedTableSize = 1 << kSeedTableBits;

NAD_NODISCARD nad_Result seedState(nad_RandomNumber& generator, uint32_t seed) {
  const HeapArray<uint32_t> table(generator.heap, kSeedTableSize);
  // No state word has been seeded yet, so the generator must not be drawn from after this result.
  if (!table) return NADREL_ERROR_MALLOC;

  // The low bits of a quadratic generator are poor, so only the top half of each value is used.
  const auto next = [&seed] { return std::exchange(seed, (2 * seed + 3) * seed + 1); };
  // Each entry uses two draws: the top half of the first becomes its low 16 bits, the top half of
  // the second its high 16 bits. The first draw is the seed itself.
  for (uint32_t& entry : table) {
    entry = next() >> 16;
    entry |= next() & 0xFFFF0000;
  }
  for (uint32_t& word : std::span(generator.state, generator.params.stateWords))
    word = table[next() >> (32 - kSeedTableBits)];
  return NADREL_OK;
}

}  // namespace

// The larger state and the seeding table exist together during init: (624 + 4096) x 4 = 18880
// bytes.
uint32_t nad_RandomNumber_getBufferSize() { return (kMt19937.stateWords + kSeedTableSize) * sizeof(uint32_t); }

nad_Result nad_construct_RandomNumber(nad_RandomNumber* generator, nad_Heap2* heap) {
  *generator = {.type = kRandomMt19937, .heap = heap};
  return NADREL_OK;
}

nad_Result nad_RandomNumber_init(nad_RandomNumber* generator, uint32_t seed) {
  release(generator->heap, generator->state);
  if (generator->type > kRandomMt19937) return NADREL_ERROR_GENERAL;
  generator->params = generator->type == kRandomMt19937 ? kMt19937 : kShortState;
  generator->index = 0;
  NAD_TRY(reallocateZeroed(generator->heap, generator->state, generator->params.stateWords));
  return seedState(*generator, seed);
}

uint32_t nad_RandomNumber_get(nad_RandomNumber* generator) {
  const TwisterParams& params = generator->params;
  // The modulo also handles an offset beyond the state: with 351 words, 397 acts as 397 - 351 =
  // 46.
  const auto word = [&](uint32_t offset) -> uint32_t& {
    return generator->state[(generator->index + offset) % params.stateWords];
  };

  const uint32_t joined = (word(0) & params.upperMask) | (word(1) & params.lowerMask);
  // Overwrites the oldest word, so `joined` has to be computed first. Tempering below changes only
  // the returned copy, never the state.
  uint32_t output = word(0) = word(params.middleOffset) ^ (joined >> 1) ^ (joined & 1 ? params.twist : 0);
  generator->index = static_cast<int32_t>((generator->index + 1) % params.stateWords);

  output ^= output >> params.shiftU;
  output ^= (output << params.shiftS) & params.maskB;
  output ^= (output << params.shiftT) & params.maskC;
  return output ^ (output >> params.shiftL);
}

int32_t nad_RandomNumber_nextInt32(nad_RandomNumber* generator, int32_t low, int32_t high) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // In 64 bits, because the difference of two int32_t values can reach 2^32 - 1.
  const int64_t range = int64_t{high} - low;
  for (;;) {
    const uint32_t output = nad_RandomNumber_get(generator);
    const auto whole = static_cast<int32_t>(output);
    const int64_t positive = output >> 1;
    if (range <= 0) return whole;
    if (range > kMax) {
      // A range this wide covers at least half of all 32-bit values, so two draws suffice on
      // average.
      if (whole >= low && whole < high) return whole;
    } else if (std::has_single_bit(static_cast<uint64_t>(range))) {
      // Takes the top bits of the 31-bit value. For a range of 8, 0x60000000 gives 6.
      return static_cast<int32_t>(low + (positive * range >> 31));
    } else if (positive - positive % range + range - 1 <= kMax) {  // The last, partial cycle would favour low values.
      // For a range of 10, 25 gives low + 5, while 2147483640 to 2147483647 are drawn again
      // because their cycle would end at 2147483649.
      return static_cast<int32_t>(low + positive % range);
    }
  }
}

nad_Result nad_destruct_RandomNumber(nad_RandomNumber* generator) {
  release(generator->heap, generator->state);
  return NADREL_OK;
}

NAD_EXPORT_ALIAS(nad_com_RandomNumber_getBufferSize, nad_RandomNumber_getBufferSize);
NAD_EXPORT_ALIAS(nad_com_construct_RandomNumber, nad_construct_RandomNumber);
NAD_EXPORT_ALIAS(nad_com_RandomNumber_init, nad_RandomNumber_init);
NAD_EXPORT_ALIAS(nad_com_RandomNumber_get, nad_RandomNumber_get);
NAD_EXPORT_ALIAS(nad_com_RandomNumber_nextInt32, nad_RandomNumber_nextInt32);
NAD_EXPORT_ALIAS(nad_com_destruct_RandomNumber, nad_destruct_RandomNumber);

}  // namespace nadrel
