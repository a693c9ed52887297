/*
 * Exercises the heap, its key-value environment, the byte helpers, the ring and the scope. The
 * random heap test predicts the exact offset of each block with a small model, so a change in
 * search order, splitting or merging fails even where the heap would still work. The death tests
 * run their misuse in a child process, which leaves the parent's heap intact.
 */
#include "runtime/heap/heap.h"

#include <algorithm>
#include <list>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "runtime/container/ring.h"
#include "runtime/heap/bytes.h"
#include "runtime/heap/heap_array.h"
#include "runtime/heap/scope.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

TEST(Heap, AccountsForHeadersAndRounding) {
  TestHeap heap(4096);
  EXPECT_EQ(nad_Heap2_getFreeSize(heap), 4056u);
  EXPECT_EQ(nad_Heap2_malloc(heap, 4057), nullptr);
  // Adding the header and rounding up would wrap this request around to a tiny size, so it must be
  // refused.
  EXPECT_EQ(nad_Heap2_malloc(heap, 0xFFFFFFFF), nullptr);
  // The last takes the whole heap, as what would be left is too small for a block.
  for (const auto& [request, taken] : {std::pair{0u, 0u}, {1, 32}, {24, 32}, {25, 48}, {41, 64}, {4040, 4064}}) {
    // Eight header bytes are added and the sum is rounded up to 16, with a minimum of 32: 25 gives
    // 33, hence 48. For 4040 the sum is 4048, which would leave 16 of the 4064 bytes. The block is
    // released at the end of each pass, so each size meets an empty heap.
    const HeapArray<uint8_t> block(heap, request);
    EXPECT_TRUE(block);
    EXPECT_EQ(heap.usedSize(), taken) << request;
  }
  EXPECT_EQ(nad_Heap2_getMaxUsedSize(heap), 4064u);
}

TEST(Heap, RefusesBuffersThatCannotHoldABlock) {
  alignas(16) uint8_t buffer[64];
  nad_Heap2 heap;
  for (uint32_t size = 0; size <= sizeof buffer; ++size) {
    const bool fits = size >= 56;
    EXPECT_EQ(nad_construct_Heap2(&heap, buffer, size), fits ? NADREL_OK : NADREL_ERROR_PARAM) << size;
    // After a refused construction the heap object must still answer, with null.
    EXPECT_EQ(nad_Heap2_malloc(&heap, 1) != nullptr, fits);
    // Where the buffer fits, the one-byte block is still live, and that is why destruction reports
    // a state error.
    EXPECT_EQ(nad_destruct_Heap2(&heap), fits ? NADREL_ERROR_STATE : NADREL_OK);
  }
  EXPECT_EQ(nad_construct_Heap2(&heap, nullptr, 0), NADREL_OK);
  EXPECT_EQ(nad_construct_Heap2(&heap, nullptr, 64), NADREL_ERROR_PARAM);
}

/// The heap's policy over offsets from the first payload: first fit from the head of a last-in-first-out free list, a
/// split only when 32 bytes or more would remain, and a merge with both free neighbours on release.
class HeapModel {
 public:
  // Starts as one free block at offset 0 that covers the whole size, headers included.
  explicit HeapModel(uint32_t size) : blocks_{{0, {size, false}}}, free_{0} {}

  /// The offset of the block that the heap must hand out, if any.
  std::optional<uint32_t> allocate(uint32_t request) {
    // A request of 25 needs 48 bytes and a request of 1 needs the minimum of 32.
    const uint32_t needed = std::max((request + 8 + 15) / 16 * 16, 32u);
    const auto found = std::ranges::find_if(free_, [&](uint32_t at) { return blocks_[at].size >= needed; });
    if (found == free_.end()) return std::nullopt;
    const uint32_t at = *found;
    free_.erase(found);
    Block& block = blocks_[at];
    // With 48 needed, a block of 96 is split, while a block of 64 is handed out whole because 16
    // would remain. The remainder goes to the front of the free list and is therefore tried first
    // next time. The block reference survives the insertion, as std::map does not move its
    // elements.
    if (block.size - needed >= 32) {
      blocks_[at + needed] = {block.size - needed, false};
      free_.push_front(at + needed);
      block.size = needed;
    }
    block.inUse = true;
    // Counts the size after any split, so unsplit slack counts as used.
    used_ += block.size;
    return at;
  }

  void release(uint32_t at) {
    auto block = blocks_.find(at);
    block->second.inUse = false;
    used_ -= block->second.size;
    // Neighbours in the map are neighbours in memory. The upper one is merged first, then the
    // lower one takes in the result, and the merged block enters the free list once, at the front.
    if (const auto above = std::next(block); above != blocks_.end() && !above->second.inUse) absorb(block, above);
    if (block != blocks_.begin() && !std::prev(block)->second.inUse) block = absorb(std::prev(block), block);
    free_.push_front(block->first);
  }

  uint32_t used() const { return used_; }
  // Subtracts the 8-byte header from the largest free block, and gives 0 when nothing is free.
  uint32_t largestRequest() const {
    uint32_t largest = 0;
    for (const uint32_t at : free_) largest = std::max(largest, blocks_.at(at).size - 8);
    return largest;
  }

 private:
  struct Block {
    uint32_t size;
    bool inUse;
  };
  using Position = std::map<uint32_t, Block>::iterator;

  Position absorb(Position lower, Position upper) {
    // Both offsets leave the free list, as the caller puts the merged block back at the front. An
    // offset that is not listed is simply not found.
    std::erase(free_, upper->first);
    std::erase(free_, lower->first);
    lower->second.size += upper->second.size;
    blocks_.erase(upper);
    return lower;
  }

  // Keyed by offset, and covers the whole range without gaps, which is what makes std::next and
  // std::prev adjacent blocks.
  std::map<uint32_t, Block> blocks_;
  std::list<uint32_t> free_;
  uint32_t used_ = 0;
};

TEST(Heap, RandomTrafficFollowsASimpleModelAndEndsInOneFreeBlock) {
  TestHeap heap(1 << 16);
  const uint32_t whole = nad_Heap2_getFreeSize(heap);
  // The free size leaves out the header of the one free block, while the model counts it, hence
  // the 8.
  HeapModel model(whole + 8);
  const auto offsetOf = [&](const void* payload) {
    // A payload starts 8 bytes after its block, so the first block has offset 0.
    return static_cast<uint32_t>(static_cast<const uint8_t*>(payload) - reinterpret_cast<uint8_t*>(heap.get()->first) -
                                 8);
  };
  std::mt19937 random(1);
  std::vector<std::span<uint8_t>> live;
  const auto freeOne = [&] {
    std::swap(live[random() % live.size()], live.back());
    const std::span block = live.back();
    // Each block was filled with the low byte of its size, 132 for 900 bytes, so an overlap with
    // another block or with the heap's own data shows as a wrong count.
    EXPECT_EQ(std::ranges::count(block, static_cast<uint8_t>(block.size())), std::ssize(block));
    model.release(offsetOf(block.data()));
    EXPECT_EQ(nad_Heap2_free(heap, block.data()), NADREL_OK);
    live.pop_back();
  };
  for (int step = 0; step < 5000; ++step) {
    const uint32_t size = 1 + random() % 900;
    // The model answers first, and the heap must match it in refusals as well as in offsets.
    const std::optional<uint32_t> expected = model.allocate(size);
    auto* block = allocate<uint8_t>(heap, size);
    ASSERT_EQ(block != nullptr, expected.has_value()) << step;
    if (block) {
      ASSERT_EQ(offsetOf(block), *expected) << step;
      std::ranges::fill(live.emplace_back(block, size), static_cast<uint8_t>(size));
    }
    // Releases follow about four allocations in five, so live blocks pile up until the heap runs
    // full and refusals are tested too.
    if (random() % 5 < 4 && !live.empty()) freeOne();
    ASSERT_EQ(heap.usedSize(), model.used());
    ASSERT_EQ(nad_Heap2_getFreeSize(heap), model.largestRequest());
    if (step % 100 == 0) nad_Heap2_checks(heap);
  }
  while (!live.empty()) freeOne();
  EXPECT_EQ(nad_Heap2_getFreeSize(heap), whole);
}

TEST(HeapDeathTest, MisuseStopsTheProcess) {
  TestHeap heap(4096);
  const HeapArray<uint8_t> below(heap, 24);
  void* freed = nad_Heap2_malloc(heap, 24);
  EXPECT_EQ(nad_Heap2_free(heap, freed), NADREL_OK);
  EXPECT_DEATH((void)nad_Heap2_free(heap, freed), "");  // It dies before it answers.
  // Points into the middle of a live block, not at its start.
  EXPECT_DEATH((void)nad_Heap2_free(heap, below.data() + 8), "");
  // Writes four bytes past the 24 requested, which the heap's own check has to notice.
  EXPECT_DEATH((std::fill_n(below.data(), 28, 0), nad_Heap2_checks(heap)), "");
  EXPECT_DEATH(((void)nad_destruct_Env(heap), nad_Heap2_malloc(heap, 1)), "");
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitiser with a macro and Clang through __has_feature, so both are
// asked.
constexpr bool kSeesPoison = true;
#elif defined(__has_feature)
constexpr bool kSeesPoison = __has_feature(address_sanitizer);
#else
constexpr bool kSeesPoison = false;
#endif

TEST(HeapDeathTest, AnOverrunInsideTheBufferIsSeenWhereTheSanitiserRuns) {
  if (!kSeesPoison) GTEST_SKIP() << "only the address sanitiser sees poisoned memory";
  TestHeap heap(4096);
  const HeapArray<uint8_t> block(heap, 20);
  // volatile keeps the compiler from dropping the stores that are meant to fault.
  volatile uint8_t* const bytes = block.data();
  // Byte 19 is the last one requested. The block has room up to byte 23, yet byte 20 must already
  // be out of bounds.
  bytes[19] = 1;
  EXPECT_DEATH(bytes[20] = 1, "use-after-poison");
  auto* const freed = static_cast<volatile uint8_t*>(nad_Heap2_malloc(heap, 16));
  EXPECT_EQ(nad_Heap2_free(heap, const_cast<uint8_t*>(freed)), NADREL_OK);
  EXPECT_DEATH(freed[0] = 1, "use-after-poison");
}

TEST(Env, StoresSixteenValuesByTheirKeysCharacters) {
  TestHeap env(4096);
  std::vector<std::string> keys;
  for (size_t length = 0; length < 17; ++length) keys.emplace_back(length, 'k');
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(nad_Env_set(env, keys[i].c_str(), i), NADREL_OK);
  EXPECT_EQ(nad_Env_set(env, keys[16].c_str(), 16), NADREL_ERROR_STATE);
  // The literal is a different pointer from keys[2] with the same characters, so it must replace
  // that value, even with all sixteen places taken.
  EXPECT_EQ(nad_Env_set(env, "kk", 99), NADREL_OK);
  EXPECT_EQ(nad_Env_get(env, keys[2].c_str(), 7), 99u);
  // Removing the empty key frees the place that the seventeenth key then takes.
  EXPECT_EQ(nad_Env_unset(env, ""), NADREL_OK);
  EXPECT_EQ(nad_Env_get(env, "", 7), 7u);
  EXPECT_EQ(nad_Env_set(env, keys[16].c_str(), 16), NADREL_OK);
  EXPECT_EQ(nad_Env_set(env, nullptr, 0), NADREL_ERROR_PARAM);
}

TEST(Env, SwapsAFullHeapWithAPartlyUsedOne) {
  TestHeap a(4096);
  TestHeap b(8192);
  void* whole = nad_Heap2_malloc(a, 4056);
  void* part = nad_Heap2_malloc(b, 100);
  EXPECT_EQ(nad_Env_set(a, "key", 5), NADREL_OK);
  EXPECT_EQ(nad_swap_Env(a, b), NADREL_OK);
  EXPECT_EQ(nad_Env_get(b, "key", 0), 5u);
  // The buffers have changed hands, so a block from one heap is now released through the other.
  EXPECT_EQ(nad_Heap2_free(b, whole), NADREL_OK);
  EXPECT_EQ(nad_Heap2_free(a, part), NADREL_OK);
  EXPECT_EQ(nad_Heap2_getFreeSize(a), 8152u);
  EXPECT_EQ(nad_Heap2_getFreeSize(b), 4056u);
  EXPECT_EQ(nad_swap_Env(a, b), NADREL_OK);  // Each fixture owns its buffer.
}

TEST(Bytes, CopyRunsUpwardThroughAnOverlap) {
  std::array<uint8_t, 80> bytes{1, 2, 3};
  // Going upward, each byte read past the third was written by this same copy, so 1, 2, 3 repeats
  // through all 80 bytes. A copy that allowed for overlap would move the zeros along instead.
  EXPECT_EQ(nad_8bit_memcpy(&bytes[3], bytes.data(), 77), NADREL_OK);
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], i % 3 + 1);
  uint64_t word = 0x0102030405060708;
  EXPECT_EQ(nad_swapbo8(&word), NADREL_OK);
  EXPECT_EQ(word, 0x0807060504030201u);
}

TEST(Ring, IndexesByAgeAcrossTheSeam) {
  TestHeap heap(4096);
  Ring<int> ring{};
  ASSERT_EQ(ring.init(heap, 3), NADREL_OK);
  for (int value = 1; value <= 7; ++value) ring.push(value);
  // Three places keep 7, 6 and 5, with index 0 the newest. Index 3 wraps round to 7, and -1 to the
  // oldest, 5.
  EXPECT_EQ((std::array{ring[0], ring[1], ring[2], ring[3], ring[-1], ring.size}), (std::array{7, 6, 5, 7, 5, 3}));
  ring.recycle(heap);
}

TEST(Scope, UndoesNewestFirstOrOneMarkedBlock) {
  // Static, because the callbacks are plain function pointers and cannot capture locals.
  static std::string undone;
  static char nextLetter;
  undone.clear();
  nextLetter = 'a';
  const ScopeConstructor construct = [](void* element, nad_Heap2*) {
    *static_cast<char*>(element) = nextLetter++;
    // Letters a to e succeed and f fails, so the later request for two elements breaks off at its
    // second.
    return nextLetter > 'f' ? NADREL_ERROR_GENERAL : NADREL_OK;
  };
  const ScopeCleanup record = [](void* element) -> nad_Result {
    undone += *static_cast<char*>(element);
    return undone.back() == 'H' ? 5 : 0;
  };
  TestHeap heap(4096);
  nad_Scope scope{heap};
  char hookLetter = 'H';
  nad_Scope_create_helper_(&scope, construct, record, 3, 16);
  const void* single = nad_Scope_create_helper_(&scope, construct, record, 1, 1);
  nad_Scope_addLeaveHook_helper_(&scope, record, &hookLetter);
  EXPECT_NE(nad_Scope_create_helper_(&scope, construct, record, 0, 1), nullptr);
  EXPECT_EQ(nad_Scope_create_helper_(&scope, construct, record, 2, 1), nullptr);
  // 65536 times 65536 wraps to 0 in 32 bits, so the size has to be refused.
  EXPECT_EQ(nad_Scope_create_helper_(&scope, nullptr, nullptr, 65536, 65536), nullptr);

  const ScopeCleanup keep = [](void*) { return NADREL_OK; };
  for (const int32_t count : {0, 1, 2}) {
    const auto address = reinterpret_cast<uintptr_t>(nad_Scope_create_helper_(&scope, nullptr, keep, count, 8));
    EXPECT_EQ(address % 16, 0u) << count << " elements";
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(single) % 16, 0u);

  // Undoes d alone. A second call finds no such block and must not run the cleanup again.
  EXPECT_EQ(nad_Scope_destroy(&scope, single), NADREL_OK);
  EXPECT_EQ(nad_Scope_destroy(&scope, single), NADREL_ERROR_NOT_FOUND);
  // Null undoes all that is left: first the hook, whose 5 becomes the result without stopping the
  // rest, then the first block with its elements in rising order a, b, c.
  EXPECT_EQ(nad_Scope_destroy(&scope, nullptr), 5u);
  EXPECT_EQ(undone, "dHabc");
}

}  // namespace
}  // namespace nadrel
