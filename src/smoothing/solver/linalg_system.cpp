/*
 * Keeps a quadratic cost as a map from term names to coefficients and turns it into dense linear
 * equations when a solve asks for them. Terms are added, read and removed through one key builder,
 * and a change raises a flag that makes the next build read the map again. Factorising overwrites
 * the matrix, so solving raises the flag too. A subsystem borrows its parent's map, matrix and
 * right-hand side, which is why flags travel up the chain and a parent cannot be solved until its
 * subsystem is destructed.
 */
#include "smoothing/solver/linalg_system.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "runtime/container/tree_map.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/linear_solver.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

using Variable = nad_LinalgVariable;
using Key = std::array<char, 2 * sizeof(Variable::name)>;

constexpr uint32_t kNominalBufferSize = 32768;

// The map's pointer stands for the whole state: init or attaching sets it, and destructing zeroes
// it.
bool isReady(const nad_LinalgSystem* system) { return system && system->terms; }

// A parent may itself be a subsystem. Only in the top-level table does a variable's index equal
// its slot; in a subsystem the slot is just the order the caller chose.
nad_LinalgSystem& topLevelOf(nad_LinalgSystem& system) { return system.parent ? topLevelOf(*system.parent) : system; }

/// A parent shares its terms and its matrix with its subsystem.
void markChanged(nad_LinalgSystem* system) {
  // The walk starts with the system itself and goes upwards only, so a change made through a
  // parent does not raise the flag of a subsystem attached to it.
  for (; system; system = system->parent) system->changed = 1;
}

/// Names a term, and enters its variables in the top-level table.
NAD_NODISCARD nad_Result keyOf(nad_LinalgSystem* system, const Variable* first, const Variable* second, Key& key) {
  if (!isReady(system) || !first) return NADREL_ERROR_PARAM;
  nad_LinalgSystem& top = topLevelOf(*system);
  // The bound is the top-level count even for a subsystem, which may therefore name variables
  // outside its own selection.
  const auto isKnown = [&](const Variable* variable) { return variable->index >= 0 && variable->index < top.count; };
  if (!isKnown(first) || (second && !isKnown(second))) return NADREL_ERROR_PARAM;

  // The key's 32 bytes are exactly enough for two names of 15 characters, the @ and the
  // terminator.
  key = {};
  // The lower index goes first, so x times y and y times x share the key "x@y" and their
  // coefficients add up. A square becomes "x@x", which stays apart from the linear "x".
  if (!second) {
    std::snprintf(key.data(), key.size(), "%.15s", first->name);
  } else if (first->index < second->index) {
    std::snprintf(key.data(), key.size(), "%.15s@%.15s", first->name, second->name);
  } else {
    std::snprintf(key.data(), key.size(), "%.15s@%.15s", second->name, first->name);
  }
  // Init fills in the indices alone; the names arrive here, and a build of the top-level system
  // later looks its terms up by them.
  top.variables[first->index] = *first;
  if (second) top.variables[second->index] = *second;
  return NADREL_OK;
}

// The result points at the map's own value, which lets addTerm add in place; null means the term
// is absent.
double* findTerm(const nad_LinalgSystem& system, const Key& key) {
  return static_cast<double*>(nad_TreeMap_get(system.terms, key.data()));
}

/// Sets every derivative of the cost to 0.
NAD_NODISCARD nad_Result buildIfChanged(nad_LinalgSystem* system) {
  if (!system->changed) return NADREL_OK;
  // The parents' flags go up because the rows below overwrite the matrix they share. This system's
  // own flag stays up if a look-up fails halfway.
  markChanged(system);
  // The view takes this system's count, so a subsystem of 2 variables packs its matrix into the
  // first 4 entries of its parent's.
  const SquareMatrixView matrix = {system->matrix, system->count};
  for (int32_t row = 0; row < system->count; ++row) {
    const Variable* variable = &system->variables[row];
    // Starting at the diagonal is enough: both orders of a pair have one term, so the matrix is
    // symmetric.
    for (int32_t column = row; column < system->count; ++column) {
      NAD_TRY(nad_LinalgSystem_getDerCoeff(system, &matrix[row][column], variable, &system->variables[column]));
      matrix[column][row] = matrix[row][column];
    }
    double linear = 0;
    NAD_TRY(nad_LinalgSystem_getCoeff(system, &linear, variable, nullptr));
    // The constant part of each derivative moves to the other side. For 3xx + 2xy + yy - 4x the
    // rows are (6, 2) and (2, 2) with right-hand side (4, 0), giving x = 1 and y = -1.
    system->rightHandSide[row] = -linear;
  }
  system->changed = 0;
  return NADREL_OK;
}

NAD_NODISCARD nad_Result releaseStorage(nad_LinalgSystem& system) {
  // The map has to be destructed while its record still exists; if that fails, nothing else is
  // released.
  if (system.terms) NAD_TRY(nad_destruct_TreeMap(system.terms));
  release(system.heap, system.variables, system.matrix, system.rightHandSide, system.terms);
  system.count = 0;
  return NADREL_OK;
}

}  // namespace

uint32_t nad_LinalgSystem_getBufferSize(int32_t) { return kNominalBufferSize; }

nad_Result nad_construct_LinalgSystem(nad_LinalgSystem* system, nad_Heap2* heap) {
  return heap ? constructOnHeap(system, heap) : NADREL_ERROR_PARAM;
}

nad_Result nad_destruct_LinalgSystem(nad_LinalgSystem* system) {
  if (!system) return NADREL_ERROR_PARAM;
  if (system->parent) {
    // Storage stays with the parent and the variables with the caller. This writes to the parent,
    // so a subsystem must be destructed before it.
    system->parent->hasSubsystem = 0;
  } else {
    NAD_TRY(releaseStorage(*system));
  }
  zeroFill(*system);
  return NADREL_OK;
}

nad_Result nad_LinalgSystem_recycle(nad_LinalgSystem* system) {
  return reconstruct(system, nad_destruct_LinalgSystem, nad_construct_LinalgSystem);
}

nad_Result nad_LinalgSystem_setPel(nad_LinalgSystem* system, nad_Pel* pool) {
  if (!system) return NADREL_ERROR_PARAM;
  system->pool = pool;
  return NADREL_OK;
}

nad_Result nad_LinalgSystem_init(nad_LinalgSystem* system, int32_t count) {
  // A subsystem's pointers are borrowed, so releasing them here would free its parent's storage;
  // an attached subsystem would likewise be left with dead pointers.
  if (!system || system->parent || system->hasSubsystem || count < 0) return NADREL_ERROR_PARAM;
  NAD_TRY(releaseStorage(*system));
  NAD_TRY(reallocateZeroed(system->heap, system->variables, count));
  // Widened before multiplying, since the square of a large count does not fit 32 bits.
  NAD_TRY(reallocateZeroed(system->heap, system->matrix, int64_t{count} * count));
  NAD_TRY(reallocateZeroed(system->heap, system->rightHandSide, count));
  NAD_TRY(reallocateZeroed(system->heap, system->terms));
  NAD_TRY(nad_construct_TreeMap(system->terms, system->heap, sizeof(Key), sizeof(double)));
  system->terms->keyCompare = nad_LinalgSystem_keyCompare;
  NAD_TRY(nad_TreeMap_init(system->terms));

  for (int32_t index = 0; index < count; ++index) system->variables[index].index = index;
  // Set last: releaseStorage left it at 0, so after a failed allocation keyOf still refuses every
  // index.
  system->count = count;
  system->changed = 1;
  return NADREL_OK;
}

nad_Result nad_LinalgSystem_initSubsytem(nad_LinalgSystem* subsystem, nad_LinalgSystem* parent, int32_t count,
                                         Variable* variables) {
  // Variables already present mean a system in use, which must be destructed before it is attached
  // again.
  if (!subsystem || subsystem->variables || !isReady(parent) || !variables) return NADREL_ERROR_PARAM;
  // The parent's matrix and right-hand side have room for no more than its own count.
  if (count < 0 || count > parent->count || parent->hasSubsystem) return NADREL_ERROR_PARAM;
  subsystem->parent = parent;
  subsystem->count = count;
  // Kept as a pointer, so the caller's array must outlive the subsystem.
  subsystem->variables = variables;
  subsystem->changed = 1;
  subsystem->terms = parent->terms;
  subsystem->matrix = parent->matrix;
  subsystem->rightHandSide = parent->rightHandSide;
  parent->hasSubsystem = 1;
  return NADREL_OK;
}

nad_Result nad_LinalgSystem_addTerm(nad_LinalgSystem* system, const Variable* first, const Variable* second,
                                    double coefficient) {
  Key key;
  NAD_TRY(keyOf(system, first, second, key));
  markChanged(system);
  double* stored = findTerm(*system, key);
  if (stored) {
    *stored += coefficient;
    return NADREL_OK;
  }
  const double sum = 0.0 + coefficient;  // As a stored 0 would give, a -0 included.
  return nad_TreeMap_put(system->terms, key.data(), &sum);
}

nad_Result nad_LinalgSystem_getCoeff(nad_LinalgSystem* system, double* coefficient, const Variable* first,
                                     const Variable* second) {
  if (!coefficient) return NADREL_ERROR_PARAM;
  Key key;
  // Reading also records the names, but leaves the flag alone because no coefficient changes.
  NAD_TRY(keyOf(system, first, second, key));
  const double* stored = findTerm(*system, key);
  *coefficient = stored ? *stored : 0.0;
  return NADREL_OK;
}

nad_Result nad_LinalgSystem_getDerCoeff(nad_LinalgSystem* system, double* coefficient, const Variable* first,
                                        const Variable* second) {
  NAD_TRY(nad_LinalgSystem_getCoeff(system, coefficient, first, second));
  if (second && second->index == first->index) *coefficient *= 2;
  return NADREL_OK;
}

nad_Result nad_LinalgSystem_clearTerm(nad_LinalgSystem* system, const Variable* first, const Variable* second) {
  Key key;
  NAD_TRY(keyOf(system, first, second, key));
  markChanged(system);
  return findTerm(*system, key) ? nad_TreeMap_remove(system->terms, key.data()) : NADREL_OK;
}

nad_Result nad_LinalgSystem_clearAll(nad_LinalgSystem* system) {
  if (!isReady(system)) return NADREL_ERROR_PARAM;
  markChanged(system);
  return nad_TreeMap_clear(system->terms);
}

nad_Result nad_LinalgSystem_solve(nad_LinalgSystem* system, double* solution) {
  // An attached subsystem may have overwritten the shared matrix and may still need it, so the
  // parent has to wait.
  if (!isReady(system) || !solution || system->hasSubsystem) return NADREL_ERROR_PARAM;
  NAD_TRY(buildIfChanged(system));
  markChanged(system);  // The factors are about to take the matrix's place.
  return nad_LinalgSystem_solveExt(solution, system->matrix, system->rightHandSide, system->count);
}

nad_Result nad_LinalgSystem_solveExt(double* solution, double* matrix, const double* rightHandSide, int32_t count) {
  if (!solution || !matrix || !rightHandSide) return NADREL_ERROR_PARAM;
  factorizeLu({matrix, count}, PivotScaling::kDivide);
  // The substitution works in place on this copy, which leaves the right-hand side intact;
  // `solution` needs room for `count` values.
  std::copy_n(rightHandSide, count, solution);
  substituteLu({matrix, count}, solution);
  return NADREL_OK;
}

nad_Result nad_LinalgSystem_printCostFunction(nad_LinalgSystem* system) {
  return isReady(system) ? NADREL_OK : NADREL_ERROR_PARAM;
}

nad_Result nad_LinalgSystem_printAb(nad_LinalgSystem* system) {
  // Leaves the flag down, so a solve that follows directly uses this matrix without building it
  // again.
  return isReady(system) ? buildIfChanged(system) : NADREL_ERROR_PARAM;
}

int32_t nad_LinalgSystem_keyCompare(const void* left, const void* right) {
  return std::strcmp(static_cast<const char*>(left), static_cast<const char*>(right));
}

}  // namespace nadrel
