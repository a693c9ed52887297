#include "runtime/second_build/second_build.h"

#include <numeric>
#include <thread>

#include "runtime/second_build/fast_hash.h"
#include "runtime/second_build/mem_pool.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

/// SMHasher's check: the hash of the hashes of {}, {0}, {0, 1}, ... under the seeds 256, 255, 254, ...
uint32_t verificationValue(void (*hash)(uint32_t*, const void*, int32_t), size_t words) {
  std::vector<uint32_t> hashes;
  for (int32_t length = 0; length < 256; ++length) {
    std::vector<uint8_t> key(length);
    std::iota(key.begin(), key.end(), 0);
    hash(&*hashes.insert(hashes.end(), words, 256 - length), key.data(), length);
  }
  std::array<uint32_t, 4> state{};
  hash(state.data(), hashes.data(), static_cast<int32_t>(hashes.size() * sizeof(uint32_t)));
  return state[0];
}

TEST(FastHash, GivesThePublishedVerificationValues) {
  EXPECT_EQ(verificationValue(nad_com_fasthash32, 1), 0xB0F57EE3);
  EXPECT_EQ(verificationValue(nad_com_fasthash128, 4), 0xB3ECE62A);
}

TEST(MemPool, HandsEachBlockToOneThreadAtATime) {
  TestHeap heap(4096);
  nad_com_MemPool pool;
  EXPECT_EQ(nad_com_construct_MemPool(&pool, heap), NADREL_OK);
  EXPECT_EQ(nad_com_MemPool_pop(&pool), nullptr);
  ASSERT_EQ(nad_com_MemPool_init(&pool, 1, 3), NADREL_OK);
  for (const int offset : {0, 4, 8}) EXPECT_EQ(nad_com_MemPool_pop(&pool), pool.memory + offset);
  EXPECT_EQ(nad_com_MemPool_pop(&pool), nullptr);

  ASSERT_EQ(nad_com_MemPool_init(&pool, 8, 3), NADREL_OK);
  std::array<int, 3> usesByBlock{};
  const auto churn = [&] {
    for (int i = 0; i < 1000; ++i) {
      auto* block = static_cast<std::byte*>(nad_com_MemPool_pop(&pool));
      ++usesByBlock.at((block - pool.memory) / 8);
      EXPECT_EQ(nad_com_MemPool_push(&pool, block), NADREL_OK);
    }
  };
  for (std::thread& thread : std::array{std::thread(churn), std::thread(churn), std::thread(churn)}) thread.join();
  EXPECT_EQ(std::accumulate(usesByBlock.begin(), usesByBlock.end(), 0), 3000);

  EXPECT_EQ(nad_com_MemPool_recycle(&pool), NADREL_OK);
  EXPECT_EQ(nad_com_MemPool_pop(&pool), nullptr);
}

TEST(SecondBuild, HasItsOwnEmptyBlockAndDrawsRealsFromTheTopBits) {
  TestHeap heap(1 << 16);
  void* empty = nad_com_Heap2_malloc(heap, 0);
  EXPECT_NE(empty, nad_Heap2_malloc(heap, 0));
  EXPECT_EQ(nad_com_Heap2_free(heap, empty), NADREL_OK);

  std::array<nad_RandomNumber, 2> twins;
  for (nad_RandomNumber& twin : twins)
    ASSERT_EQ(nad_construct_RandomNumber(&twin, heap) | nad_RandomNumber_init(&twin, 1), NADREL_OK);
  const auto nextShare = [&] { return nad_RandomNumber_get(&twins[1]) / 0x1p32; };
  EXPECT_NEAR(nad_com_RandomNumber_nextFloat32(&twins[0]), nextShare(), 0x1p-23);
  EXPECT_NEAR(nad_com_RandomNumber_nextFloat32ex(&twins[0]), nextShare(), 0x1p-24);
  for (const auto draw : {nad_com_RandomNumber_nextFloat64, nad_com_RandomNumber_nextFloat64ex}) {
    const double high = nextShare();
    EXPECT_NEAR(draw(&twins[0]), high + nextShare() / 0x1p32, 0x1p-51);
  }
  for (nad_RandomNumber& twin : twins) EXPECT_EQ(nad_destruct_RandomNumber(&twin), NADREL_OK);
}

}  // namespace
}  // namespace nadrel
