// The target that the objects of a program's layers were compiled for, as Highway names it. Each is compiled among the
// objects it speaks for, with their flags.
#pragma once

namespace nadrel {

const char* simdTargetOfLayers();  ///< In layers_target.cpp.
const char* simdTargetOfStack();   ///< In stack_target.cpp, for the programs that link the stack.

}  // namespace nadrel
