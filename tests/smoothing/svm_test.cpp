/*
 * Checks the classifier by way of text models: a small linear model, edited by replacement, is
 * written to a temporary file, loaded and asked for predictions. Classifier keeps one svm and one
 * path, so a test can load model after model into the same object. The expected labels and
 * probabilities are worked out by hand, and a refused model must also leave the heap empty.
 */
#include "smoothing/svm/svm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "support/test_heap.h"

namespace nadrel {
namespace {

/// Three classes whose decisions are the differences of features 1 to 3. With the sigmoids, the probabilities that
/// agree with every pair are the softmax of those features.
const std::string kLinearModel =
    "svm_type c_svc\nkernel_type linear\nnr_class 3\ntotal_sv 3\nrho 0 0 0\nlabel 10 20 30\n"
    "probA -1 -1 -1\nprobB 0 0 0\nnr_sv 1 1 1\nSV\n1 1 1:1\n-1 +1 2:1\n-1\t-1 3:1\n";

// Changes the first occurrence only. If `from` is absent, find() gives npos and replace() throws
// std::out_of_range, so a mistyped pattern cannot pass as an unedited model.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

class Classifier {
 public:
  explicit Classifier(nad_Heap2* heap) {
    EXPECT_EQ(nad_construct_Svm(&svm, heap), NADREL_OK);
    EXPECT_EQ(nad_Svm_setModelFilePath(&svm, path_.c_str()), NADREL_OK);
  }
  ~Classifier() {
    EXPECT_EQ(nad_destruct_Svm(&svm), NADREL_OK);
    std::remove(path_.c_str());
  }

  nad_Result load(const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // init reads it. Binary mode keeps line ends as written.
    std::ofstream(path_, std::ios::binary) << text;
    return nad_Svm_init(&svm);
  }

  nad_Result predict(std::vector<nad_Svm_Node> features) {
    features.push_back({nad_Svm_Node::kEnd});
    return nad_Svm_predict_probability(&svm, features.data(), probabilities.data());
  }

  nad_Svm svm;
  std::array<double, 3> probabilities = {};

 private:
  std::string path_ = testing::TempDir() + "svm_" + std::to_string(getpid());
};

TEST(Svm, CouplesPairwiseProbabilities) {
  TestHeap heap(1 << 16);
  Classifier classifier(heap);
  ASSERT_EQ(classifier.load(kLinearModel), NADREL_OK);
  // Feature 3 is absent and counts as 0, so the softmax weights are 2, 5 and e^0 = 1, with sum 8.
  // Feature 7 occurs in no support vector.
  ASSERT_EQ(classifier.predict({{1, std::log(2.0)}, {2, std::log(5.0)}, {7, 9}}), NADREL_OK);
  EXPECT_EQ(classifier.svm.label, 20);
  EXPECT_NEAR(classifier.probabilities[0], 2 / 8.0, 0.005);
  EXPECT_NEAR(classifier.probabilities[1], 5 / 8.0, 0.005);
  EXPECT_NEAR(classifier.probabilities[2], 1 / 8.0, 0.005);
}

TEST(Svm, VotesWithoutSigmoids) {
  TestHeap heap(1 << 16);
  Classifier classifier(heap);
  const std::string voting = replaced(kLinearModel, "c_svc", "nu_svc");
  // A polynomial kernel gives 0, which leaves the offsets to vote: here once for each class.
  const std::string tied = replaced(replaced(voting, "linear", "polynomial"), "rho 0 0 0", "rho -1 1 -1");
  // The first model decides 0 - 1, 0 - 2 and 1 - 2, all negative, so class 30 wins two of the
  // three votes. The second decides by minus rho, which is 1, -1 and 1: one vote for each class,
  // and the first label wins the tie.
  for (const auto& [model, label] : {std::pair{voting, 30}, {tied, 10}}) {
    ASSERT_EQ(classifier.load(model), NADREL_OK);
    ASSERT_EQ(classifier.predict({{2, 1}, {3, 2}}), NADREL_OK);
    EXPECT_EQ(classifier.svm.label, label);
    EXPECT_EQ(classifier.probabilities[0], 0);
  }
}

TEST(Svm, EvaluatesRbfOverLongLinesAndSurvivesAFullHeap) {
  std::string longVector;
  for (int index = 10; index < 410; ++index) longVector += " " + std::to_string(index) + ":0.05";
  const std::string model =
      "svm_type c_svc\r\nkernel_type rbf\r\ngamma 0.5\r\nnr_class 2\r\ntotal_sv 2\r\nrho 0.1\r\nlabel 1 -1\r\n"
      "probA -2\r\nprobB 0.3\r\nnr_sv 1 1\r\nSV\r\n1 1:1\r\n-1" +
      longVector;
  // The query's squared distance is 1 to the first vector and 1 + 1 + 400 * 0.05^2 = 3 to the
  // second. The decision is about 0.283 and the probability about 0.566, so the label is 1.
  const double decision = std::exp(-0.5 * 1) - std::exp(-0.5 * 3) - 0.1;

  expectEveryAllocationFailureIsHandled(
      [&](nad_Env* heap) {
        Classifier classifier(heap);
        NAD_TRY(classifier.load(model));
        NAD_TRY(classifier.predict({{1, 1}, {2, 1}}));
        EXPECT_NEAR(classifier.probabilities[0], 1 / (1 + std::exp(-2 * decision + 0.3)), 1e-12);
        EXPECT_EQ(classifier.svm.label, -1 + 2 * (classifier.probabilities[0] > 0.5));
        return NADREL_OK;
      },
      1 << 16);
}

TEST(Svm, RefusesLyingAndTruncatedFiles) {
  TestHeap heap(1 << 16);
  Classifier classifier(heap);
  // The constructor has set the path, but load() has not written a file there yet.
  EXPECT_EQ(nad_Svm_init(&classifier.svm), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_Svm_setModelFilePath(&classifier.svm, std::string(257, 'a').c_str()), NADREL_ERROR_PARAM);

  // Some lies keep other numbers plausible: 4294967299 is 2^32 + 3 and becomes 3 if cut to 32
  // bits, and 5 - 3 + 1 still adds up to total_sv. The explicit length keeps the zero byte in the
  // string.
  const std::pair<std::string, std::string> lies[] = {
      {"nr_class 3\n", ""},
      {"nr_class 3", "nr_class -3"},
      {"nr_class 3", "nr_class 2147483647"},
      {"nr_class 3", "nr_class 4294967299"},
      {"total_sv 3\n", ""},
      {"total_sv 3", "total_sv -3"},
      {"SV\n", "nr_class 9\nSV\n"},
      {"SV\n", "label 1 2 3\nSV\n"},
      {"rho 0 0 0\n", ""},
      {"label 10 20 30\n", ""},
      {"nr_sv 1 1 1\n", ""},
      {"nr_sv 1 1 1", "nr_sv 1 1 2"},
      {"nr_sv 1 1 1", "nr_sv 5 -3 1"},
      {"-1 +1 2:1", "-1"},
      {"2:1", "2:"},
      {"2:1", "-1:1"},
      {"2:1", std::string("2\0:1", 4)},
      {"c_svc", "svc"},
      {"linear", "cubic"},
  };
  std::vector<std::string> files;
  for (const auto& [from, to] : lies) files.push_back(replaced(kLinearModel, from, to));
  // The counts agree here, 2000000000 + 1 + 1, and fit in 32 bits.
  files.push_back(replaced(replaced(kLinearModel, "total_sv 3", "total_sv 2000000002"), "nr_sv 1", "nr_sv 2000000000"));
  // Up to the last coefficient; a file cut after it is a sound one with fewer features.
  for (size_t size = 0; size < kLinearModel.rfind("-1") + 2; ++size) files.push_back(kLinearModel.substr(0, size));

  testing::internal::CaptureStderr();
  for (const std::string& file : files) {
    EXPECT_EQ(classifier.load(file), NADREL_ERROR_STATE) << file;
    EXPECT_EQ(heap.usedSize(), 0U) << file;
  }
  EXPECT_EQ(classifier.load("degree 3\n" + kLinearModel), NADREL_ERROR_STATE);
  EXPECT_TRUE(testing::internal::GetCapturedStderr().ends_with("unknown text in model file: [degree]\n"));
  EXPECT_EQ(classifier.predict({}), NADREL_ERROR_STATE);
}

}  // namespace
}  // namespace nadrel
