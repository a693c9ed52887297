// Compiled among the stack's objects of a program of this folder, with their flags, to say which target they got.

#include <hwy/highway.h>

#include "target_probes.h"

namespace nadrel {

const char* simdTargetOfStack() { return hwy::TargetName(HWY_TARGET); }

}  // namespace nadrel
