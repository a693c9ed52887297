#pragma once

#include <cstdio>

#include "smoothing/svm/svm.h"

namespace nadrel {

/// Reads a whole model file into `svm.model`, which must be zeroed. Whatever the result, the caller frees the line
/// buffer and what the model points to.
NAD_NODISCARD nad_Result readSvmModel(nad_Svm& svm, std::FILE* file);

}  // namespace nadrel
