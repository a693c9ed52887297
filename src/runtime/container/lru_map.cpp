/*
 * Caches created values in a fixed array sorted by key, so a lookup is a binary search. Each hit
 * or insertion stamps the entry with a rising use count, and a miss gives up the entry with the
 * lowest stamp. Empty entries have key 0 and stamp 0, so they sort first and are chosen before
 * used ones. A successful eviction leaves the front slot empty, and insertion relies on that.
 */
#include "runtime/container/lru_map.h"

#include <algorithm>

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

constexpr int32_t kMaxCapacity = 65535;

std::span<LruEntry> entriesOf(const nad_LruMap& map) {
  return {map.entries, map.entries ? static_cast<size_t>(map.capacity) : 0};
}

/// Releases the entry and moves its slot to the front, among the empty ones.
NAD_NODISCARD nad_Result evict(nad_LruMap& map, LruEntry* entry) {
  if (entry->key == 0) return NADREL_OK;
  NAD_TRY(map.release(map.user, entry->key, entry->value));
  // Evicting 5 from 3, 5, 8 moves 3 up one slot and leaves 0, 3, 8.
  std::shift_right(map.entries, entry + 1, 1);
  map.entries[0] = {};
  return NADREL_OK;
}

/// Takes the place of the first entry, which is empty.
void insertSorted(nad_LruMap& map, const LruEntry& entry) {
  // Adding 6 to 0, 3, 8 finds 8, moves 3 down one slot and gives 3, 6, 8.
  LruEntry* above = std::ranges::lower_bound(map.entries, map.entries + map.capacity, entry.key, {}, &LruEntry::key);
  *std::shift_left(map.entries, above, 1) = entry;
}

}  // namespace

uint32_t nad_LruMap_getBufferSize(uint32_t capacity) { return (capacity + 1) * sizeof(LruEntry); }

nad_Result nad_construct_LruMap(nad_LruMap* map, nad_Heap2* heap) { return constructOnHeap(map, heap); }

nad_Result nad_LruMap_init(nad_LruMap* map, int32_t capacity, LruCreate create, LruRelease release, void* user) {
  const nad_Result recycled = nad_LruMap_recycle(map);
  if (capacity < 1 || !create || !release) return recycled | NADREL_ERROR_PARAM;
  if (capacity > kMaxCapacity) return recycled | NADREL_ERROR_UNSUPPORTED;
  NAD_TRY(recycled);

  *map = {map->heap, allocateZeroed<LruEntry>(map->heap, capacity), capacity, 0, create, release, user};
  return map->entries ? NADREL_OK : NADREL_ERROR_MALLOC;
}

uint64_t nad_LruMap_get(nad_LruMap* map, void* argument, uint64_t key) {
  const std::span entries = entriesOf(*map);
  if (key == 0 || entries.empty()) return 0;

  const auto hit = std::ranges::lower_bound(entries, key, {}, &LruEntry::key);
  if (hit != entries.end() && hit->key == key) {
    hit->lastUse = ++map->useCount;
    return hit->value;
  }

  // Releases nothing while an empty entry remains. It runs before create, so after a failed create
  // the slot stays empty.
  if (evict(*map, &*std::ranges::min_element(entries, {}, &LruEntry::lastUse)) != NADREL_OK) return 0;
  uint64_t value = 0;
  if (map->create(map->user, argument, &value) != NADREL_OK) {
    if (value != 0) map->release(map->user, key, value);
    return 0;
  }
  insertSorted(*map, {key, value, ++map->useCount});
  return value;
}

nad_Result nad_LruMap_recycle(nad_LruMap* map) {
  for (LruEntry& entry : entriesOf(*map)) {
    // Entries are emptied from the front, so a release that fails midway still leaves the array
    // sorted.
    if (entry.key != 0) NAD_TRY(map->release(map->user, entry.key, entry.value));
    entry = {};
  }
  release(map->heap, map->entries);
  return NADREL_OK;
}

nad_Result nad_destruct_LruMap(nad_LruMap* map) { return recycleAndClear(map, nad_LruMap_recycle); }

}  // namespace nadrel
