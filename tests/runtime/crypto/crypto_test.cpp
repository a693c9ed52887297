/*
 * Checks message digests, a block cipher and a random number generator against values obtained
 * independently of them. The digest test feeds one digest object's results into another, so a
 * single short value covers hundreds of messages. The cipher test adds a round trip to its known
 * value, and the generator tests compare long runs of draws, where one draw too many or too few
 * would upset all that follow.
 */
#include <map>
#include <numeric>
#include <random>
#include <span>
#include <sstream>

#include "runtime/crypto/cipher.h"
#include "runtime/crypto/message_digest.h"
#include "runtime/crypto/random_number.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

const uint8_t* bytesOf(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

std::string hexOf(std::span<const uint8_t> bytes) {
  std::string text;
  // Appends two digits per byte, high half first: 0xa9 gives "a9".
  for (const uint8_t byte : bytes) text += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
  return text;
}

TEST(MessageDigest, MatchesThePublishedVectorsAtEveryPaddingLength) {
  struct Vector {
    std::string ofAbc;
    std::string
        ofAllPrefixes;  // The start of the digest of the digests of a message's prefixes, from Python's hashlib.
  };
  const Vector vectors[] = {
      {"900150983cd24fb0d6963f7d28e17f72", "57e70f86c6899def"},
      {"a9993e364706816aba3e25717850c26c9cd0d89d", "c56309340d52ac07"},
      {"23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7", "3df34dc6dd3e759c"},
      {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "d24849fd92218f35"},
      {"cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
       "be4a44feb4e93486"},
      {"ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80"
       "e2a9ac94fa54ca49f",
       "e27cf0495101e0ac"},
      {"4634270f707b6a54daae7530460842e20e37ed265ceee9a43e8924aa", "db072f880ed422cd"},
      {"53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23", "9771781b5263b738"},
  };
  std::array<uint8_t, 260> message;
  // Prefix lengths run from 0 to 259, past two of SHA-512's 128-byte blocks, so padding meets each
  // possible fill of the last block.
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + 1);

  TestHeap heap(4096);
  for (uint32_t type = 0; type < std::size(vectors); ++type) {
    // Two hex digits make a byte, so MD5's 32 characters give a 16-byte buffer. The call below
    // claims room for 99 bytes, so the digest's own length must be what limits the write.
    std::vector<uint8_t> out(vectors[type].ofAbc.size() / 2);
    ASSERT_EQ(nad_MessageDigest_getDigest(heap, nullptr, type, out.data(), 99, bytesOf("abc"), 3), NADREL_OK);
    EXPECT_EQ(hexOf(out), vectors[type].ofAbc);

    // The outer digest works in a buffer of the size the library asks for, while the inner one
    // passes null, which covers both ways to start. The buffer must outlive the outer digest.
    std::vector<uint8_t> state(nad_MessageDigest_getBufferSize(type));
    nad_MessageDigest inner{heap};
    nad_MessageDigest outer{heap};
    ASSERT_EQ(nad_MessageDigest_init(&inner, nullptr, type) | nad_MessageDigest_init(&outer, state.data(), type),
              NADREL_OK);
    for (size_t length = 0; length < message.size(); ++length) {
      // Splits the prefix at a third: length 10 sends 3 bytes through update and 7 through finish.
      // The next pass reuses inner without another init, so finish must leave it ready for a new
      // message.
      inner.update(&inner, message.data(), length / 3);
      inner.finish(&inner, out.data(), 99, &message[length / 3], length - length / 3);
      outer.update(&outer, out.data(), out.size());
    }
    std::array<uint8_t, 8> start;
    // Room for 8 bytes asks for just the start of the digest, which is what the table holds.
    outer.finish(&outer, start.data(), start.size(), nullptr, 0);
    EXPECT_EQ(hexOf(start), vectors[type].ofAllPrefixes);
    EXPECT_EQ(nad_destruct_MessageDigest(&inner) | nad_destruct_MessageDigest(&outer), NADREL_OK);
  }

  std::array<uint8_t, 20> out;
  EXPECT_EQ(nad_MessageDigest_SHA1_160(out.data(), bytesOf("abc"), 3), NADREL_OK);
  // Type 8 is one past the last entry of the table. The check that follows finds the SHA-1 digest
  // still in out, so a refusal must not write to it.
  EXPECT_EQ(nad_MessageDigest_getDigest(heap, nullptr, 8, out.data(), 20, nullptr, 0), NADREL_ERROR_UNSUPPORTED);
  EXPECT_EQ(hexOf(out), vectors[kDigestSha1].ofAbc);
}

TEST(Cipher, GivesAWorkedValueAndRoundTripsUnderEveryKeyLength) {
  using Block = std::array<uint32_t, 2>;
  TestHeap heap(1 << 14);
  nad_Cipher cipher;
  EXPECT_EQ(nad_construct_Cipher(&cipher, heap), NADREL_OK);
  // Lengths 3 and 17 lie just outside the accepted range of 4 to 16. The same object is
  // initialised again each time, including after the refusal at 3.
  for (uint32_t length = 3; length <= 17; ++length) {
    const bool valid = length >= 4 && length <= 16;
    ASSERT_EQ(nad_Cipher_init(&cipher, length, bytesOf("steady hands, please")),
              valid ? NADREL_OK : NADREL_ERROR_PARAM);
    if (!valid) continue;
    Block block{1, 2};
    // Works in place on the two halves. The known value must appear at length 12 and at no other
    // length, which shows that the number of key bytes affects the result.
    EXPECT_EQ(nad_Cipher_encipher(&cipher, &block[0], &block[1]), NADREL_OK);
    // Worked out by a plain reference of the generator, the key schedule and the network, for the first 12 key bytes.
    EXPECT_EQ(block == (Block{0x54cdc4b9, 0x5f421b4b}), length == 12);
    EXPECT_EQ(nad_Cipher_decipher(&cipher, &block[0], &block[1]), NADREL_OK);
    EXPECT_EQ(block, (Block{1, 2}));
  }
  EXPECT_EQ(nad_destruct_Cipher(&cipher), NADREL_OK);
}

TEST(RandomNumber, FollowsTheStandardTwisterFromTheSameState) {
  TestHeap heap(1 << 15);
  nad_RandomNumber generator;
  EXPECT_EQ(nad_construct_RandomNumber(&generator, heap), NADREL_OK);
  ASSERT_EQ(nad_RandomNumber_init(&generator, 7), NADREL_OK);
  // The standard seeding would leave the seed 7 itself in word 0. As this one differs, the
  // reference cannot simply be seeded with 7 and gets a copy of the state instead.
  EXPECT_EQ(generator.state[0], 0xc3025f57u);

  std::stringstream state;
  // The copy must come before the first draw. Position 624 then tells the reference that its words
  // are used up, so it too starts with a fresh twist.
  for (int i = 0; i < 624; ++i) state << generator.state[i] << ' ';
  state << 624;  // libstdc++ also reads its position.
  std::mt19937 reference;
  state >> reference;
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(nad_RandomNumber_get(&generator), reference());
    // Each check takes exactly one draw from both sides. The range -3 to 4 has eight values, so
    // the top three bits pick one: 7 gives 4.
    ASSERT_EQ(nad_RandomNumber_nextInt32(&generator, -3, 5), static_cast<int32_t>(reference() >> 29) - 3);
    ASSERT_EQ(nad_RandomNumber_nextInt32(&generator, 0, 10), static_cast<int32_t>((reference() >> 1) % 10));
    // Equal bounds ask for the whole 32-bit output instead of a range.
    ASSERT_EQ(nad_RandomNumber_nextInt32(&generator, 4, 4), static_cast<int32_t>(reference()));
  }
  // This range is wider than an int32_t can express, so just the upper bound is checked.
  for (int i = 0; i < 100; ++i) ASSERT_LT(nad_RandomNumber_nextInt32(&generator, INT32_MIN, 5), 5);

  generator.type = 2;
  EXPECT_EQ(nad_RandomNumber_init(&generator, 7), NADREL_ERROR_GENERAL);
  EXPECT_EQ(nad_destruct_RandomNumber(&generator), NADREL_OK);
}

TEST(RandomNumber, ShortStateTypeMatchesANaiveTwister) {
  // Outputs 0, 1, 350, 351 and 999 of a plain reference written from the seeding and recurrence, with 351 words, the
  // middle offset 397 taken modulo 351, and MT11213B's twist and tempering.
  const std::map<int, uint32_t> expected = {
      {0, 0x655bcd5d}, {1, 0x6c94ed37}, {350, 0x6eb92aa3}, {351, 0x6a9acc0a}, {999, 0x0954701f}};
  TestHeap heap(1 << 15);
  nad_RandomNumber generator;
  EXPECT_EQ(nad_construct_RandomNumber(&generator, heap), NADREL_OK);
  // Has to precede init, which depends on the type.
  generator.type = kRandomShortState;
  ASSERT_EQ(nad_RandomNumber_init(&generator, 7), NADREL_OK);
  // Draws 350 and 351 straddle the first renewal of the 351 words, and 999 falls in the third
  // round.
  for (int draw = 0; draw < 1000; ++draw) {
    const uint32_t output = nad_RandomNumber_get(&generator);
    if (expected.contains(draw)) {
      EXPECT_EQ(output, expected.at(draw)) << "output " << draw;
    }
  }
  EXPECT_EQ(nad_destruct_RandomNumber(&generator), NADREL_OK);
}

}  // namespace
}  // namespace nadrel
