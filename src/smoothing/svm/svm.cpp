/*
 * Manages the life of a classifier: construction, the model's path, loading and release. Loading
 * frees the old model first, then fills a zeroed one from the file at the path set last, and a
 * failure on the way ends in the same release that destruction uses. Recycling frees the model too
 * and puts the default path back.
 */
#include "smoothing/svm/svm.h"

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"
#include "smoothing/svm/model_reader.h"

namespace nadrel {
namespace {

constexpr const char* kDefaultPath = "blur_alleviatsor.model";
constexpr uint32_t kNominalBufferSize = 296;
constexpr size_t kLongestPath = 256;
constexpr int32_t kInitialLineCapacity = 1024;

void freeModel(nad_Svm& svm) {
  nad_Svm_Model* model = svm.model;
  if (!model) return;
  // The first pointer leads to the block of all rows, so it is released before the array that
  // holds it.
  if (model->vectors) release(svm.heap, model->vectors[0]);
  if (model->coefficients) release(svm.heap, model->coefficients[0]);
  release(svm.heap, model->vectors, model->coefficients, model->rho, model->probA, model->probB, model->labels,
          model->vectorsPerClass);
  release(svm.heap, svm.model);
}

}  // namespace

uint32_t nad_Svm_getBufferSize() { return kNominalBufferSize; }

nad_Result nad_construct_Svm(nad_Svm* svm, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(svm, heap));
  svm->label = -1;
  return nad_Svm_recycle(svm);
}

nad_Result nad_destruct_Svm(nad_Svm* svm) {
  freeModel(*svm);
  return NADREL_OK;
}

nad_Result nad_Svm_recycle(nad_Svm* svm) {
  freeModel(*svm);
  svm->lineCapacity = kInitialLineCapacity;
  return nad_Svm_setModelFilePath(svm, kDefaultPath);
}

nad_Result nad_Svm_setModelFilePath(nad_Svm* svm, const char* path) {
  if (!path) return NADREL_ERROR_PARAM;
  const size_t length = std::strlen(path);
  if (length > kLongestPath) return NADREL_ERROR_PARAM;
  // memmove also allows a path that is the svm's own buffer.
  std::memmove(svm->path, path, length + 1);
  return NADREL_OK;
}

nad_Result nad_Svm_init(nad_Svm* svm) {
  freeModel(*svm);
  std::FILE* file = std::fopen(svm->path, "rb");
  if (!file) return NADREL_ERROR_PARAM;

  svm->lineCapacity = kInitialLineCapacity;
  nad_Result result = reallocateZeroed(svm->heap, svm->model);
  if (result == NADREL_OK) result = readSvmModel(*svm, file);
  release(svm->heap, svm->line);

  // ferror needs the file still open, and fclose stands first in the condition so that it runs in
  // either case.
  const bool readFailed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || readFailed) result = NADREL_ERROR_STATE;
  if (result != NADREL_OK) freeModel(*svm);
  return result;
}

}  // namespace nadrel
