#include "runtime/container/tree_map.h"

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"

namespace nadrel {

/// The key and then the value follow in memory. The tree's element functions reach those of the map through `owner`.
struct TreeMapEntry {
  const nad_TreeMap* owner;

  std::byte* key() const { return reinterpret_cast<std::byte*>(const_cast<TreeMapEntry*>(this + 1)); }
  std::byte* value() const { return key() + owner->key.size; }
};

namespace {

const TreeMapEntry& entryAt(const void* element) { return *static_cast<const TreeMapEntry*>(element); }

NAD_NODISCARD nad_Result constructEntry(void* element, void* map) {
  const TreeMapEntry& entry = *static_cast<TreeMapEntry*>(element) = {static_cast<nad_TreeMap*>(map)};
  const nad_Result result = entry.owner->key.create(entry.key());
  return result | entry.owner->value.create(entry.value());
}

NAD_NODISCARD nad_Result destructEntry(void* element) {
  const TreeMapEntry& entry = entryAt(element);
  const nad_Result result = entry.owner->key.destroy(entry.key());
  return result | entry.owner->value.destroy(entry.value());
}

NAD_NODISCARD nad_Result copyEntry(void* destination, const void* source) {
  const TreeMapEntry& entry = entryAt(destination);
  const nad_Result result = entry.owner->key.assign(entry.key(), entryAt(source).key());
  return result | entry.owner->value.assign(entry.value(), entryAt(source).value());
}

int32_t compareEntries(const void* a, const void* b) {
  const ElementCompare compare = entryAt(a).owner->keyCompare;
  return (compare ? compare : compareFirstWords)(entryAt(a).key(), entryAt(b).key());
}

NAD_NODISCARD nad_Result ensureScratch(nad_TreeMap& map, TreeMapEntry*& scratch, uint32_t payloadSize) {
  if (!scratch) scratch = static_cast<TreeMapEntry*>(nad_Heap2_malloc(map.tree.heap, sizeof *scratch + payloadSize));
  if (!scratch) return NADREL_ERROR_MALLOC;
  scratch->owner = &map;
  return NADREL_OK;
}

/// Runs `action` on an entry that holds a copy of the key, or answers `uncopied` if the key cannot be copied.
template <typename Action, typename Answer>
Answer withKey(nad_TreeMap& map, const void* key, Action action, Answer uncopied) {
  const nad_Result copied = map.key.createCopy(map.scratchKey->key(), key);
  // Only a copy of the caller's key is lost if this fails; the map is as it was.
  const ScopeGuard destroy([&] { (void)map.key.destroy(map.scratchKey->key()); });
  return copied == NADREL_OK ? action(&map.tree, map.scratchKey) : uncopied;
}

}  // namespace

nad_Result nad_construct_TreeMap(nad_TreeMap* map, nad_Heap2* heap, uint32_t keySize, uint32_t valueSize) {
  *map = {.key = {keySize, heap}, .value = {valueSize, heap}};
  NAD_TRY(nad_construct_RedBlackTree(&map->tree, heap, sizeof(TreeMapEntry) + keySize + valueSize));
  return nad_RedBlackTree_setElementFunc(&map->tree, map, constructEntry, destructEntry, copyEntry, compareEntries);
}

nad_Result nad_TreeMap_init(nad_TreeMap* map) {
  NAD_TRY(ensureScratch(*map, map->scratchKey, map->key.size));
  return ensureScratch(*map, map->scratchEntry, map->key.size + map->value.size);
}

nad_Result nad_TreeMap_setKeyFunc(nad_TreeMap* map, void* argument, ElementConstruct construct,
                                  ElementDestruct destruct, ElementCopy copy, ElementCompare compare) {
  map->keyCompare = compare;
  return map->key.setFunctions(argument, construct, destruct, copy);
}

nad_Result nad_TreeMap_setValueFunc(nad_TreeMap* map, void* argument, ElementConstruct construct,
                                    ElementDestruct destruct, ElementCopy copy) {
  return map->value.setFunctions(argument, construct, destruct, copy);
}

nad_Result nad_TreeMap_clear(nad_TreeMap* map) { return nad_RedBlackTree_clear(&map->tree); }

nad_Result nad_TreeMap_recycle(nad_TreeMap* map) {
  NAD_TRY(nad_TreeMap_clear(map));
  release(map->tree.heap, map->scratchKey, map->scratchEntry);
  return NADREL_OK;
}

nad_Result nad_destruct_TreeMap(nad_TreeMap* map) { return recycleAndClear(map, nad_TreeMap_recycle); }

void* nad_TreeMap_get(nad_TreeMap* map, const void* key) {
  if (nad_TreeMap_init(map) != NADREL_OK) return nullptr;
  const void* entry = withKey(*map, key, nad_RedBlackTree_get, static_cast<void*>(nullptr));
  return entry ? entryAt(entry).value() : nullptr;
}

nad_Result nad_TreeMap_put(nad_TreeMap* map, const void* key, const void* value) {
  NAD_TRY(nad_TreeMap_init(map));
  TreeMapEntry* entry = map->scratchEntry;
  const nad_Result copied = map->key.createCopy(entry->key(), key) | map->value.createCopy(entry->value(), value);
  // The map holds copies of its own; this one goes, whatever its destructor says.
  const ScopeGuard destroy([&] { (void)destructEntry(entry); });
  NAD_TRY(copied);
  return nad_RedBlackTree_insert(&map->tree, entry, true);
}

nad_Result nad_TreeMap_remove(nad_TreeMap* map, const void* key) {
  NAD_TRY(nad_TreeMap_init(map));
  return withKey(*map, key, nad_RedBlackTree_delete, NADREL_ERROR_MALLOC);
}

nad_Result nad_TreeMap_copy(nad_TreeMap* destination, const nad_TreeMap* source) {
  if (destination->key.size != source->key.size || destination->value.size != source->value.size)
    return NADREL_ERROR_PARAM;
  if (destination == source) return NADREL_OK;
  const nad_Result cleared = nad_TreeMap_clear(destination);
  destination->key = source->key;
  destination->keyCompare = source->keyCompare;
  destination->value = source->value;
  return cleared | copyTreeNodes(destination->tree, source->tree);
}

nad_Result nad_TreeMap_iterator(const nad_TreeMap* map, nad_TreeMapIterator* iterator) {
  iterator->map = map;
  return nad_RedBlackTree_iterator(&map->tree, &iterator->position);
}

int32_t nad_TreeMapIterator_hasNext(const nad_TreeMapIterator* iterator) {
  return nad_RedBlackTreeIterator_hasNext(&iterator->position);
}

nad_Result nad_TreeMapIterator_next(nad_TreeMapIterator* iterator, void** key, void** value) {
  RedBlackNode* node = nad_RedBlackTreeIterator_next(&iterator->position);
  *key = node ? entryAt(node->element()).key() : nullptr;
  *value = node ? entryAt(node->element()).value() : nullptr;
  return node ? NADREL_OK : NADREL_ERROR_STATE;
}

}  // namespace nadrel
