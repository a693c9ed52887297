#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

struct nad_Pel;
struct nad_TreeMap;

struct nad_LinalgVariable {
  char name[16];  ///< Unique, and NUL-terminated.
  int32_t index;  ///< Its position in the top-level system.
};

/// A quadratic cost as a set of named terms, and the solver of its stationary point. A subsystem solves its parent's
/// terms over some of the variables, with the others at 0. Every operation answers a null pointer, a system that is
/// not initialised and a variable whose index lies outside the top-level system with NADREL_ERROR_PARAM.
struct nad_LinalgSystem {
  nad_Heap2* heap;
  nad_Pel* pool;  ///< Not used.
  nad_LinalgSystem* parent;
  uint32_t hasSubsystem;
  int32_t count;
  nad_LinalgVariable* variables;  ///< A subsystem's belong to its caller.
  uint32_t changed;               ///< `matrix` and `rightHandSide` must be rebuilt.
  nad_TreeMap* terms;             ///< From "v" or "v@w" to the coefficient.
  double* matrix;
  double* rightHandSide;
};

/// A nominal figure: the terms take heap as they are added.
NAD_EXPORT uint32_t nad_LinalgSystem_getBufferSize(int32_t count);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_LinalgSystem(nad_LinalgSystem* system, nad_Heap2* heap);
/// Detaches a subsystem from its parent.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_LinalgSystem(nad_LinalgSystem* system);
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinalgSystem_recycle(nad_LinalgSystem* system);
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinalgSystem_setPel(nad_LinalgSystem* system, nad_Pel* pool);
/// An empty cost over `count` variables. May be called again, but not on a subsystem or while one is attached.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinalgSystem_init(nad_LinalgSystem* system, int32_t count);
/// Attaches a freshly constructed system to `parent`, which takes one at a time and cannot be solved meanwhile.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinalgSystem_initSubsytem(nad_LinalgSystem* subsystem, nad_LinalgSystem* parent,
                                                                  int32_t count, nad_LinalgVariable* variables);

/// Adds coefficient x first x second to the cost; a null `second` makes it a linear term.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinalgSystem_addTerm(nad_LinalgSystem* system, const nad_LinalgVariable* first,
                                                             const nad_LinalgVariable* second, double coefficient);
/// 0 for a term that is absent.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinalgSystem_getCoeff(nad_LinalgSystem* system, double* coefficient,
                                                              const nad_LinalgVariable* first,
                                                              const nad_LinalgVariable* second);
/// The term's coefficient in the cost's derivative by `first`: that of a square is doubled.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinalgSystem_getDerCoeff(nad_LinalgSystem* system, double* coefficient,
                                                                 const nad_LinalgVariable* first,
                                                                 const nad_LinalgVariable* second);
/// Succeeds for a term that is absent.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinalgSystem_clearTerm(nad_LinalgSystem* system,
                                                               const nad_LinalgVariable* first,
                                                               const nad_LinalgVariable* second);
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinalgSystem_clearAll(nad_LinalgSystem* system);

/// The stationary point, in the order of the system's variables.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinalgSystem_solve(nad_LinalgSystem* system, double* solution);
/// Solves a dense system without row exchanges, overwriting `matrix` with its factors. A singular one gives huge
/// values.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinalgSystem_solveExt(double* solution, double* matrix,
                                                              const double* rightHandSide, int32_t count);

/// Places to stop a debugger. They write nothing, as this layer never logs; printAb brings the matrix up to date.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinalgSystem_printCostFunction(nad_LinalgSystem* system);
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinalgSystem_printAb(nad_LinalgSystem* system);

/// Orders the terms' keys as texts.
NAD_EXPORT int32_t nad_LinalgSystem_keyCompare(const void* left, const void* right);

}  // namespace nadrel
