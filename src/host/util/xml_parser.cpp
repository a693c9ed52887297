#include "nadrel/xml_parser.h"

#include <mxml.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "host/util/parse_number.h"
#include "host/util/resource_owners.h"
#include "runtime/base.h"

namespace nadrel {
namespace {

struct NodeDeleter {
  void operator()(mxml_node_t* node) const { mxmlDelete(node); }
};

/// What a handle variable points to.
struct Document {
  std::unique_ptr<mxml_node_t, NodeDeleter> root;  ///< Null when the file did not parse.
};

/// Whether Mini-XML makes this first node of a document the parent of all that follows it: a declaration or a
/// document type, but not a comment or character data.
bool adoptsTheRest(mxml_node_t* node) {
  const char* element = mxmlGetElement(node);
  const std::string_view name = element ? element : "";
  return name.starts_with('?') || (name.starts_with('!') && !name.starts_with("!--") && !name.starts_with("![CDATA["));
}

/// Loaded without a parent, Mini-XML loses the nodes that it makes while it has none: the first element when the file
/// ends inside its attributes, and text after the root element. So the file is read first under a parent of our own,
/// which owns whatever is made, and a file that leaves more than one node at the top, which Mini-XML alone would refuse
/// or lose, is refused here. The second pass reads the document as it stands, so that what loads and what a lookup
/// finds stay as Mini-XML gives them. The parent's name holds a '>', which no close tag can spell, so the document
/// cannot close it.
mxml_node_t* loadDocument(std::FILE* file) {
  constexpr const char* kUnclosableName = ">";
  const std::unique_ptr<mxml_node_t, NodeDeleter> parent(mxmlNewElement(MXML_NO_PARENT, kUnclosableName));
  if (!parent || !mxmlLoadFile(parent.get(), file, MXML_NO_CALLBACK)) return nullptr;
  mxml_node_t* first = mxmlGetFirstChild(parent.get());
  if (mxmlGetNextSibling(first) && !adoptsTheRest(first)) return nullptr;
  std::rewind(file);
  return mxmlLoadFile(nullptr, file, MXML_NO_CALLBACK);
}

bool isOpen(void** handle) { return handle && *handle; }

mxml_node_t* rootOf(void** handle) { return static_cast<Document*>(*handle)->root.get(); }

mxml_node_t* startOr(void** start, mxml_node_t* root) { return start ? static_cast<mxml_node_t*>(*start) : root; }

/// The next match after `node` and inside `top`. Null if either of them is.
mxml_node_t* findElement(mxml_node_t* node, mxml_node_t* top, const xml_element_query& query) {
  return mxmlFindElement(node, top, query.element, query.attribute, query.value, MXML_DESCEND);
}

/// Only a count is asked for without `out`; an array of no entries has room for none.
int32_t capacityOf(const void* out, int32_t incomingCount) {
  if (!out) return std::numeric_limits<int32_t>::max();
  return std::max(incomingCount, 0);
}

template <typename Number>
void storeNumber(const char* text, void* out, int32_t index) {
  static_cast<Number*>(out)[index] = parseNumber<Number>(text);
}

void storeValue(const char* text, int32_t type, void* out, int32_t index) {
  switch (type) {
    case NADREL_XML_TYPE_TEXT:
      static_cast<const char**>(out)[index] = text;
      return;
    case NADREL_XML_TYPE_INT32:
      return storeNumber<int32_t>(text, out, index);
    case NADREL_XML_TYPE_INT64:
      return storeNumber<int64_t>(text, out, index);
    case NADREL_XML_TYPE_FLOAT:
      return storeNumber<float>(text, out, index);
    case NADREL_XML_TYPE_DOUBLE:
      return storeNumber<double>(text, out, index);
    default:
      std::puts("Unvalid data type.");
  }
}

/// Stores the text of `count` nodes, from `node` on.
NAD_NODISCARD nad_Result storeWords(mxml_node_t* node, int32_t count, int32_t type, void* out) {
  for (int32_t index = 0; index < count; ++index, node = mxmlGetNextSibling(node)) {
    const char* text = mxmlGetText(node, nullptr);
    if (!text) return NADREL_ERROR_NOT_FOUND;
    storeValue(text, type, out, index);
  }
  return NADREL_OK;
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

const char* NadrelXMLParser_internal_getVersion() { return "Nadrel Internal XML Parser Ver.3.0.1 2021-03-17"; }

nad_Result NadrelXMLParser_internal_init(void** handle, const char* path) {
  if (!handle || !path) return NADREL_ERROR_PARAM;
  auto document = tryMake<Document>();
  if (!document) return NADREL_ERROR_MALLOC;
  const File file = openFile(path, "r");
  if (!file) return NADREL_ERROR_GENERAL;

  document->root.reset(loadDocument(file.get()));
  *handle = document.release();
  return NADREL_OK;
}

nad_Result NadrelXMLParser_internal_uninit(void** handle) {
  if (!isOpen(handle)) return NADREL_ERROR_PARAM;
  delete static_cast<Document*>(std::exchange(*handle, nullptr));
  return NADREL_OK;
}

nad_Result NadrelXMLParser_internal_getNode(void** handle, void** node, const xml_element_query* query) {
  if (!isOpen(handle) || !node || !query) return NADREL_ERROR_PARAM;
  *node = findElement(rootOf(handle), rootOf(handle), *query);
  return *node ? NADREL_OK : NADREL_ERROR_NOT_FOUND;
}

nad_Result NadrelXMLParser_internal_get(void** handle, void** start, const xml_element_query* query, const char* child,
                                        void* out, int32_t type) {
  if (!isOpen(handle) || !out) return NADREL_ERROR_PARAM;
  mxml_node_t* root = rootOf(handle);
  mxml_node_t* element = query ? findElement(startOr(start, root), root, *query) : root;
  if (!query || child) element = findElement(element, element, {child});
  return storeWords(element, 1, type, out);
}

nad_Result NadrelXMLParser_internal_getArray(void** handle, void** start, const xml_element_query* query,
                                             const char* child, void* out, int32_t* length, int32_t type) {
  if (!isOpen(handle) || !length) return NADREL_ERROR_PARAM;
  mxml_node_t* root = rootOf(handle);
  mxml_node_t* element = query ? findElement(startOr(start, root), root, *query) : root;
  if (!query || child) element = findElement(element, root, {child});
  if (!element) return NADREL_ERROR_NOT_FOUND;

  const char* lengthText = mxmlElementGetAttr(element, "length");
  if (!lengthText) return NADREL_ERROR_PARAM;
  const int32_t capacity = capacityOf(out, *length);
  *length = parseNumber<int32_t>(lengthText);
  if (*length < 1 || *length > capacity) return NADREL_ERROR_PARAM;
  return out ? storeWords(mxmlGetFirstChild(element), *length, type, out) : NADREL_OK;
}

nad_Result NadrelXMLParser_internal_getAttr(void** handle, void** start, const xml_element_query* query, void* out,
                                            int32_t* count, int32_t type) {
  if (!isOpen(handle) || !query || !count) return NADREL_ERROR_PARAM;
  const int32_t capacity = capacityOf(out, std::exchange(*count, 0));
  mxml_node_t* root = rootOf(handle);
  if (!root) return NADREL_ERROR_NOT_FOUND;

  mxml_node_t* top = start && *start ? startOr(start, root) : root;
  mxml_node_t* element = findElement(top, root, {query->element, query->attribute});
  for (; element; element = findElement(element, top, *query)) {
    const char* text = mxmlElementGetAttr(element, query->attribute);
    if (!text) return NADREL_ERROR_NOT_FOUND;
    if (*count == capacity) return NADREL_ERROR_PARAM;
    if (out) storeValue(text, type, out, *count);
    ++*count;
  }
  return NADREL_OK;
}
