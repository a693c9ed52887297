#pragma once

#include "runtime/base.h"

/// Defines the exported setter `Class_name`, which stores its argument in `field` and cannot fail.
#define NAD_FIELD_SETTER(Class, name, Type, field)       \
  nad_Result Class##_##name(Class* object, Type value) { \
    object->field = value;                               \
    return NADREL_OK;                                    \
  }
