// Small tables that translate constants from one interface to another. Each search takes the first row that matches.
#pragma once

#include <cstdint>

#include "nadrel/export.h"

struct video_stabilizer_type_map {
  int32_t key;
  int32_t value;
};

struct video_stabilizer_str_map {
  int32_t key;
  const char* value;
};

/// The key's value, or -1.
NAD_EXPORT_MANGLED int lookup_attr(int key, int rows, const video_stabilizer_type_map* table);

/// The value's key, or -1.
NAD_EXPORT_MANGLED int lookup_value(int value, int rows, const video_stabilizer_type_map* table);

/// The key's text, or null.
NAD_EXPORT_MANGLED const char* lookup_string(int key, int rows, const video_stabilizer_str_map* table);
