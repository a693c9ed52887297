#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

/// One feature of a sparse vector. A vector is an array of them by rising index, ended by index -1.
struct nad_Svm_Node {
  static constexpr int32_t kEnd = -1;

  int32_t index;
  double value;
};

enum SvmType : int32_t { kSvmCSvc, kSvmNuSvc, kSvmOneClass, kSvmEpsilonSvr, kSvmNuSvr };

/// Only the linear and the RBF kernel are evaluated; the others give 0.
enum SvmKernel : int32_t { kSvmLinear, kSvmPolynomial, kSvmRbf, kSvmSigmoid, kSvmPrecomputed };

/// Arrays over the pairs of classes are in the order (0, 1), (0, 2), ..., (1, 2), ...
struct nad_Svm_Model {
  SvmType type;
  SvmKernel kernel;
  double gamma;
  int32_t classCount;
  int32_t vectorCount;
  nad_Svm_Node** vectors;  ///< The support vectors, class by class, in one block that the first points to.
  double** coefficients;   ///< classCount - 1 rows of one for each vector, in one block likewise.
  double* rho;             ///< The decision's offset, for each pair.
  double* probA;           ///< The slope of each pair's sigmoid, or null.
  double* probB;           ///< Its offset, or null.
  int32_t* vectorIndices;  ///< Always null.
  int32_t* labels;
  int32_t* vectorsPerClass;
  int32_t ownsVectors;

  int64_t pairCount() const { return int64_t{classCount} * (classCount - 1) / 2; }
};

/// A support vector classifier, read from a text file in libsvm's format. Serves one thread at a time.
struct nad_Svm {
  char* line;  ///< Only while a file is read.
  int32_t lineCapacity;
  char path[260];
  nad_Svm_Model* model;
  int32_t label;  ///< Of the last prediction; -1 before the first.
  nad_Heap2* heap;
};

/// A nominal figure: the model takes heap by its size.
NAD_EXPORT uint32_t nad_Svm_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Svm(nad_Svm* svm, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Svm(nad_Svm* svm);
/// Frees the model and restores the default path.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Svm_recycle(nad_Svm* svm);
/// NADREL_ERROR_PARAM for null or more than 256 characters.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Svm_setModelFilePath(nad_Svm* svm, const char* path);

/// Replaces the model by the file's. NADREL_ERROR_PARAM if the file does not open; NADREL_ERROR_STATE if it is
/// incomplete, contradicts itself or has an unknown word, which is reported on stderr. A failure leaves no model.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Svm_init(nad_Svm* svm);

/// Classifies `features` into `label`. A c_svc model with sigmoids also writes each class's probability; any other
/// decides by vote and leaves `probabilities` alone. NADREL_ERROR_STATE without a model.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Svm_predict_probability(nad_Svm* svm, const nad_Svm_Node* features,
                                                                double* probabilities);

}  // namespace nadrel
