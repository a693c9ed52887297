/*
 * Drives four containers through random or hand-picked steps and compares them with models built
 * from standard containers. The test fixture supplies the heap, the element callbacks and the
 * random step loop, and the tests' lambdas apply each step to the container and to its model. The
 * balance checks for the tree map and the pooled set run inside the steps, so a damaged tree shows
 * up at the step that damaged it.
 */
#include <algorithm>
#include <list>
#include <map>

#include "counted_element.h"
#include "runtime/container/lru_map.h"
#include "runtime/container/pooled_set.h"
#include "runtime/container/tree_map.h"
#include "runtime/container/tree_set.h"

namespace nadrel {
namespace {

using Trees = CountedElementTest;

// Counts the black nodes on the way down to a null link, which itself counts as 1, so a lone black
// root gives 2. A red node needs a black parent, and a red root fails too because it has no
// parent.
int checkedBlackHeight(const RedBlackNode* node) {
  if (!node) return 1;
  EXPECT_FALSE(node->isRed && (!node->parent || node->parent->isRed));
  const int height = checkedBlackHeight(node->child[0]);
  EXPECT_EQ(checkedBlackHeight(node->child[1]), height);
  return height + !node->isRed;
}

// Recomputes heights from the leaves, with 0 for a null link and 1 for a leaf. It checks both the
// stored height and the rule that sibling subtrees differ by at most one level.
int checkedHeight(const SetNode* node) {
  if (!node) return 0;
  const int left = checkedHeight(node->child[0]);
  const int right = checkedHeight(node->child[1]);
  EXPECT_LE(std::abs(left - right), 1);
  EXPECT_EQ(node->height, 1 + std::max(left, right));
  return node->height;
}

// The pair's const key gives these entries the element type of std::map, so the caller can compare
// the two ranges directly. The walk stops at the first result other than NADREL_OK.
std::vector<std::pair<const int32_t, int32_t>> entriesOf(const nad_TreeMap& map) {
  std::vector<std::pair<const int32_t, int32_t>> entries;
  nad_TreeMapIterator iterator;
  EXPECT_EQ(nad_TreeMap_iterator(&map, &iterator), NADREL_OK);
  void* key;
  void* value;
  while (nad_TreeMapIterator_next(&iterator, &key, &value) == NADREL_OK)
    entries.emplace_back(firstWordOf(key), firstWordOf(value));
  return entries;
}

TEST_F(Trees, TreeMapMatchesAMapAndStaysBalanced) {
  nad_TreeMap map;
  EXPECT_EQ(nad_construct_TreeMap(&map, heap, sizeof(int32_t), sizeof(int32_t)), NADREL_OK);
  EXPECT_EQ(nad_TreeMap_setKeyFunc(&map, nullptr, construct, destruct, copy, nullptr), NADREL_OK);
  EXPECT_EQ(nad_TreeMap_setValueFunc(&map, nullptr, construct, destruct, copy), NADREL_OK);
  ASSERT_EQ(nad_TreeMap_init(&map), NADREL_OK);
  std::map<int32_t, int32_t> model;
  randomSteps([&](bool grow, int32_t key) {
    const void* found = nad_TreeMap_get(&map, &key);
    // -1 stands for an absent key on both sides. The contains test matters, because model[key]
    // alone would insert the key.
    EXPECT_EQ(found ? firstWordOf(found) : -1, model.contains(key) ? model[key] : -1);
    if (const int32_t value = below(1000); grow) {
      // The model changes only when the put succeeds, so later lookups also prove that a refused
      // put left the map as it was.
      if (succeeded(nad_TreeMap_put(&map, &key, &value))) model[key] = value;
    } else {
      EXPECT_EQ(nad_TreeMap_remove(&map, &key), model.erase(key) ? NADREL_OK : NADREL_ERROR_PARAM);
    }
    checkedBlackHeight(map.tree.root);
  });

  nad_TreeMap copied;
  EXPECT_EQ(nad_construct_TreeMap(&copied, heap, sizeof(int32_t), sizeof(int32_t)), NADREL_OK);
  // Arms an allocation failure that the first copy runs into. The second copy goes into the same
  // target, so a failed copy must leave it fit for another try.
  heap.failAllocation(5);
  EXPECT_EQ(nad_TreeMap_copy(&copied, &map), NADREL_ERROR_MALLOC);
  EXPECT_EQ(nad_TreeMap_copy(&copied, &map), NADREL_OK);
  // The source goes before the copy is read, so the copy cannot lean on the source's nodes.
  EXPECT_EQ(nad_destruct_TreeMap(&map), NADREL_OK);
  EXPECT_TRUE(std::ranges::equal(entriesOf(copied), model));
  checkedBlackHeight(copied.tree.root);
  EXPECT_EQ(nad_destruct_TreeMap(&copied), NADREL_OK);
}

TEST_F(Trees, TreeSetKeepsTheFirstOfEqualsAndOrdersByWrappingDifference) {
  using Tagged = std::array<uint32_t, 2>;
  nad_TreeSet set;
  EXPECT_EQ(nad_construct_TreeSet(&set, heap, sizeof(Tagged)), NADREL_OK);
  // 0x80000000 minus 0x7FFFFFFF is 1, so 'a' sorts before 'b', although as signed numbers the
  // order would be the reverse. 'x' equals an element already present: the add reports success,
  // yet 'b' stays.
  for (const Tagged element : {Tagged{0x80000000, 'b'}, {0x7FFFFFFF, 'a'}, {0x80000000, 'x'}})
    EXPECT_EQ(nad_TreeSet_add(&set, &element), NADREL_OK);
  std::string tags;
  nad_TreeSetIterator iterator;
  EXPECT_EQ(nad_TreeSet_iterator(&set, &iterator), NADREL_OK);
  while (const void* element = nad_TreeSetIterator_next(&iterator))
    tags += static_cast<char>((*static_cast<const Tagged*>(element))[1]);
  EXPECT_EQ(tags, "ab");
  EXPECT_EQ(nad_destruct_TreeSet(&set), NADREL_OK);
}

TEST_F(Trees, PooledSetMatchesASetAndItsNodesStayPut) {
  nad_Set set;
  EXPECT_EQ(nad_construct_Set(&set, heap), NADREL_OK);
  // Yields -1, 0 or 1 from comparisons, as a 64-bit difference would not fit the int result.
  set.compare = [](uint64_t a, uint64_t b) { return (a > b) - (a < b); };
  ASSERT_EQ(nad_Container_init(&set, true, sizeof(SetNode), 0), NADREL_OK);
  std::map<uint64_t, SetNode*> model;
  randomSteps([&](bool grow, uint64_t value) {
    if (grow) {
      // emplace keeps the pointer recorded first, so a node that moved after its insertion fails
      // the walk below.
      if (SetNode* node = nad_Set_insert(&set, value)) model.emplace(value, node);
    } else if (SetNode* node = nad_Set_find(&set, value)) {
      EXPECT_EQ(nad_Set_erase(&set, node), NADREL_OK);
      model.erase(value);
    }
    SetNode* node = nad_Set_getFront(&set);
    // exchange hands over the current node while stepping to the next, so list order and node
    // addresses are checked together. The null check after the loop rules out surplus nodes.
    for (const auto& entry : model) ASSERT_EQ(std::exchange(node, nad_SetIterator_getNext(node)), entry.second);
    EXPECT_EQ(node, nullptr);
    checkedHeight(set.root);
  });
  EXPECT_EQ(nad_destruct_Set(&set), NADREL_OK);
}

TEST_F(Trees, LruMapEvictsTheLeastRecentlyUsedAndForgetsWhatItReleased) {
  using Keys = std::set<uint64_t>;
  // The owned set mirrors the values alive in the map: creating a key twice without a release
  // fails here, and releasing an unknown key fails in the other callback. A null key makes
  // creation fail.
  const LruCreate create = [](void* owned, void* key, uint64_t* value) {
    if (!key) return NADREL_ERROR_GENERAL;
    EXPECT_TRUE(static_cast<Keys*>(owned)->insert(*static_cast<uint64_t*>(key)).second);
    *value = *static_cast<uint64_t*>(key) * 3;
    return NADREL_OK;
  };
  const LruRelease release = [](void* owned, uint64_t key, uint64_t) {
    EXPECT_EQ(static_cast<Keys*>(owned)->erase(key), 1u);
    return NADREL_OK;
  };
  Keys owned;
  nad_LruMap map;
  EXPECT_EQ(nad_construct_LruMap(&map, heap), NADREL_OK);
  ASSERT_EQ(nad_LruMap_init(&map, 5, create, release, &owned), NADREL_OK);

  std::list<uint64_t> recent;
  randomSteps([&](bool canCreate, int32_t number) {
    // Numbers 20 to 39 all give key 3, so hits are frequent. The key is odd and thus never 0,
    // which leaves 0 free to mean a miss.
    uint64_t key = number / 10 | 1;
    const bool hit = recent.remove(key) > 0;
    // A hit has just been taken out, so five entries left means a miss on a full map. The oldest
    // entry then goes even if creation fails afterwards.
    if (recent.size() == 5) recent.pop_back();
    if (hit || canCreate) recent.push_front(key);
    EXPECT_EQ(nad_LruMap_get(&map, canCreate ? &key : nullptr, key), hit || canCreate ? key * 3 : 0);
    EXPECT_EQ(owned, Keys(recent.begin(), recent.end()));
  });
  EXPECT_EQ(nad_destruct_LruMap(&map), NADREL_OK);
  EXPECT_TRUE(owned.empty());
  EXPECT_EQ(nad_LruMap_getBufferSize(128), 3096u);
}

}  // namespace
}  // namespace nadrel
