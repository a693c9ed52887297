/// \file
/// Reads typed settings from an XML file, for hosts and tools.
///
/// A value is the first word of an element's content: `<gain>1.5</gain>`. An array is its words, counted by an
/// attribute:
/// `<gains length="3">1 2 4</gains>`.
///
/// `handle` is the address of the caller's handle variable. `start` is null or the address of a node from getNode, at
/// which the search for `query` begins. NADREL_ERROR_PARAM for a null argument or an empty handle,
/// NADREL_ERROR_NOT_FOUND for an element or a value that the document lacks.
#pragma once

#include <cstdint>

#include "nadrel/export.h"
#include "nadrel/result.h"

/// What `out` points to. For any other type a complaint is printed and nothing is stored.
enum xml_value_type : int32_t {
  NADREL_XML_TYPE_TEXT = 1,    ///< A const char* into the document, valid until uninit.
  NADREL_XML_TYPE_INT32 = 2,   ///< An int32_t.
  NADREL_XML_TYPE_INT64 = 3,   ///< An int64_t.
  NADREL_XML_TYPE_FLOAT = 4,   ///< A float.
  NADREL_XML_TYPE_DOUBLE = 5,  ///< A double.
};

/// Selects elements. A null field matches anything.
struct xml_element_query {
  const char* element;    ///< The element's name.
  const char* attribute;  ///< The name of one of its attributes.
  const char* value;      ///< Of the attribute.
};

/// The reader's version text, "Nadrel Internal XML Parser Ver.3.0.1 2021-03-17".
NAD_EXPORT const char* NadrelXMLParser_internal_getVersion();

/// Loads a document. NADREL_ERROR_GENERAL if the file cannot be opened. A malformed one loads, and every lookup in it
/// answers NADREL_ERROR_NOT_FOUND.
NAD_EXPORT NAD_NODISCARD nad_Result NadrelXMLParser_internal_init(void** handle, const char* path);

/// Releases the document and clears the handle variable.
NAD_EXPORT NAD_NODISCARD nad_Result NadrelXMLParser_internal_uninit(void** handle);

/// The first element that matches.
NAD_EXPORT NAD_NODISCARD nad_Result NadrelXMLParser_internal_getNode(void** handle, void** node,
                                                                     const xml_element_query* query);

/// The value of the first element that matches or, with a `child` name, of such an element inside it. Without a query,
/// `child` is looked for in the whole document.
NAD_EXPORT NAD_NODISCARD nad_Result NadrelXMLParser_internal_get(void** handle, void** start,
                                                                 const xml_element_query* query, const char* child,
                                                                 void* out, int32_t type);

/// The same for an array, except that the search for `child` goes on past the end of the matching element.
///
/// On entry `*length` is the number of entries that `out` holds, and on return the array's length; NADREL_ERROR_PARAM
/// if that is more, is missing or is below 1. With a null `out` only the length is read. Nothing is ever stored past
/// the capacity, so with a capacity of 0 or less nothing is stored at all.
NAD_EXPORT NAD_NODISCARD nad_Result NadrelXMLParser_internal_getArray(void** handle, void** start,
                                                                      const xml_element_query* query, const char* child,
                                                                      void* out, int32_t* length, int32_t type);

/// The values of the query's attribute over all matching elements, in document order. The first element matches
/// whatever its attribute's value. `*count` and a null `out` work as in getArray, but on return `*count` is the number
/// of values stored, which may be 0.
NAD_EXPORT NAD_NODISCARD nad_Result NadrelXMLParser_internal_getAttr(void** handle, void** start,
                                                                     const xml_element_query* query, void* out,
                                                                     int32_t* count, int32_t type);
