// The classifier's model file, then a prediction with whatever model it gave.
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "runtime/heap/env.h"
#include "smoothing/svm/svm.h"

// Loads the input as a model file and predicts with it on a private heap, then checks that
// everything taken from that heap was given back. The feature values are drawn before the model,
// which swallows all remaining bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nadrel;
  FuzzedDataProvider input(data, size);
  std::vector<nad_Svm_Node> features;
  // The indices are 1 to 4 in ascending order, and the kEnd node closes the list, which is passed
  // on without a length. ConsumeFloatingPoint gives finite values, so neither NaN nor infinity
  // gets in here.
  for (int index = 1; index <= 4; ++index) features.push_back({index, input.ConsumeFloatingPoint<double>()});
  features.push_back({nad_Svm_Node::kEnd, 0});
  const std::vector<uint8_t> model = input.ConsumeRemainingBytes<uint8_t>();
  const std::string path = fuzz::writeFile("model.txt", model);

  constexpr uint32_t kHeapSize = 4 << 20;
  std::unique_ptr<uint8_t[]> memory(new uint8_t[kHeapSize]);
  nad_Env heap;
  fuzz::require(nad_construct_Env(&heap, memory.get(), kHeapSize) == NADREL_OK, "no heap");
  nad_Svm svm;
  fuzz::require(nad_construct_Svm(&svm, &heap) == NADREL_OK, "construct");
  fuzz::require(nad_Svm_setModelFilePath(&svm, path.c_str()) == NADREL_OK, "setModelFilePath");
  const nad_Result loaded = nad_Svm_init(&svm);
  fuzz::requireResultCode(loaded, "nad_Svm_init");
  // Checked both ways: success must leave a model, and a failed load must leave the pointer null,
  // because the pointer alone decides whether to predict.
  fuzz::require((loaded == NADREL_OK) == (svm.model != nullptr), "a model kept after a failure, or none after success");
  if (svm.model) {
    // One probability for each class and no more, so that a write past them shows.
    std::unique_ptr<double[]> probabilities(new double[std::max(svm.model->classCount, 1)]);
    fuzz::requireResultCode(nad_Svm_predict_probability(&svm, features.data(), probabilities.get()), "predict");
  }
  fuzz::require(nad_destruct_Svm(&svm) == NADREL_OK, "destruct");
  // This has to stand between the two destructions: the classifier must have released its blocks,
  // and the heap must still exist to be asked.
  fuzz::require(nad_Heap2_getUsedSize(&heap) == 0, "the model left blocks on the heap");
  fuzz::require(nad_destruct_Env(&heap) == NADREL_OK, "the heap is damaged");
  return 0;
}
