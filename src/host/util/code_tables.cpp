/*
 * Scans caller-supplied tables linearly: one template compares a chosen column, and the exported
 * lookups return the matching row's other column or a fallback.
 */
#include "host/util/code_tables.h"

namespace {

template <typename Row>
const Row* findRow(const Row* table, int rows, int32_t Row::*column, int wanted) {
  // A null table or a count of zero or less finds nothing; rows must not exceed the table's real
  // length.
  for (int row = 0; table && row < rows; ++row) {
    if (table[row].*column == wanted) return &table[row];
  }
  return nullptr;
}

}  // namespace

int lookup_attr(int key, int rows, const video_stabilizer_type_map* table) {
  const auto* row = findRow(table, rows, &video_stabilizer_type_map::key, key);
  // A row that stores -1 looks the same as a miss.
  return row ? row->value : -1;
}

int lookup_value(int value, int rows, const video_stabilizer_type_map* table) {
  const auto* row = findRow(table, rows, &video_stabilizer_type_map::value, value);
  return row ? row->key : -1;
}

const char* lookup_string(int key, int rows, const video_stabilizer_str_map* table) {
  const auto* row = findRow(table, rows, &video_stabilizer_str_map::key, key);
  // The text is the table's own pointer, not a copy.
  return row ? row->value : nullptr;
}
