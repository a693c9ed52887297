// The settings reader: a document, then the queries that a host makes of it, of every value type.
#include <array>

#include "fuzz/fuzz_input.h"
#include "nadrel/xml_parser.h"

namespace {

// The first three strings-and-integers types and the two floating ones all share one 8-byte slot
// in a query, so a new type wider than that would need a larger buffer below.
constexpr std::array<int32_t, 5> kTypes = {NADREL_XML_TYPE_TEXT, NADREL_XML_TYPE_INT32, NADREL_XML_TYPE_INT64,
                                           NADREL_XML_TYPE_FLOAT, NADREL_XML_TYPE_DOUBLE};
constexpr std::array<const char*, 4> kNames = {"setting", "value", "lens", "id"};

}  // namespace

// Draws six queries, then hands the whole rest of the input to the parser as a file. The queries
// are drawn first because ConsumeRemainingBytes leaves nothing to draw from. Results are checked
// only for being valid codes, since a random document may lack what is asked for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nadrel::fuzz::requireResultCode;
  FuzzedDataProvider input(data, size);
  const auto pick = [&](const auto& items) { return items[input.ConsumeIntegralInRange<size_t>(0, items.size() - 1)]; };
  std::array<std::pair<const char*, int32_t>, 6> queries;
  for (auto& query : queries) query = {pick(kNames), pick(kTypes)};
  const std::vector<uint8_t> document = input.ConsumeRemainingBytes<uint8_t>();
  const std::string path = nadrel::fuzz::writeFile("settings.xml", document);

  void* handle = nullptr;
  // A refused document ends the run here, so queries and uninit see only a handle whose init
  // succeeded.
  if (NadrelXMLParser_internal_init(&handle, path.c_str()) != NADREL_OK) return 0;
  for (const auto& [name, type] : queries) {
    const xml_element_query element = {name, nullptr, nullptr};
    const xml_element_query attributed = {name, "id", "0"};
    // Big enough for the widest type; an array gets room for exactly four.
    alignas(8) std::array<uint8_t, 8> value{};
    void* node = nullptr;
    requireResultCode(NadrelXMLParser_internal_getNode(&handle, &node, &element), "getNode");
    requireResultCode(NadrelXMLParser_internal_get(&handle, nullptr, &element, "value", value.data(), type), "get");
    // Searches from the node that getNode found, or with a null node when it found none.
    requireResultCode(
        NadrelXMLParser_internal_get(&handle, node ? &node : nullptr, &attributed, name, value.data(), type), "get");
    // Four 8-byte elements make 32 bytes on the heap, so a memory checker can see a fifth element
    // being written.
    auto* array = new uint64_t[4];
    int32_t length = 4;
    requireResultCode(NadrelXMLParser_internal_getArray(&handle, nullptr, &element, "value", array, &length, type),
                      "getArray");
    // A fresh count, because getArray was given the address of the other one and may have changed
    // it.
    int32_t count = 4;
    requireResultCode(NadrelXMLParser_internal_getAttr(&handle, nullptr, &attributed, array, &count, type), "getAttr");
    delete[] array;
  }
  nadrel::fuzz::require(NadrelXMLParser_internal_uninit(&handle) == NADREL_OK, "uninit failed");
  return 0;
}
