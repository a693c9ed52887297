/*
 * Classifies a sparse feature vector by a model of support vectors. The kernel is evaluated once
 * for each support vector, and those values feed the decision of every pair of classes. The entry
 * point then either counts the decisions as votes or turns them into probabilities, which takes a
 * sigmoid for each pair. Both ways share the choice of the highest score, and both write the label
 * only as their last step, so a failed call keeps the label of the one before.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include "runtime/heap/heap_array.h"
#include "runtime/math/linear_solver.h"
#include "runtime/math/raw_double.h"
#include "smoothing/svm/svm.h"

namespace nadrel {
namespace {

// With each pair kept this far from 0 and 1, every pair adds at least 1e-14 to the diagonal
// entries of q that it touches, and couple divides by those.
constexpr double kSmallestProbability = 1e-7;
constexpr int kCouplingIterations = 100;
constexpr double kCouplingTolerance = 0.005;

/// The sum of term(a, b) over every index that either vector has; a missing feature is 0.
template <typename Term>
double sumOverFeatures(const nad_Svm_Node* a, const nad_Svm_Node* b, Term term) {
  double sum = 0;
  while (a->index != nad_Svm_Node::kEnd || b->index != nad_Svm_Node::kEnd) {
    // As an unsigned number the end mark comes after every index.
    const auto indexA = static_cast<uint32_t>(a->index);
    const auto indexB = static_cast<uint32_t>(b->index);
    // Both indices were read before either pointer moves, so the two choices see the same pair.
    // With a at 1 and b at 4, only a advances and b counts as 0; at equal indices both advance.
    const double valueA = indexA <= indexB ? (a++)->value : 0;
    const double valueB = indexB <= indexA ? (b++)->value : 0;
    sum += term(valueA, valueB);
  }
  return sum;
}

double kernelOf(const nad_Svm_Model& model, const nad_Svm_Node* a, const nad_Svm_Node* b) {
  if (model.kernel == kSvmLinear) return sumOverFeatures(a, b, [](double x, double y) { return x * y; });
  if (model.kernel != kSvmRbf) return 0;
  return nad_RawDouble_exp(-model.gamma * sumOverFeatures(a, b, [](double x, double y) { return (x - y) * (x - y); }));
}

/// Calls visit(first, second, pair, decision) for each pair of classes. A positive decision favours the first.
template <typename Visit>
NAD_NODISCARD nad_Result forEachDecision(const nad_Svm& svm, const nad_Svm_Node* features, Visit visit) {
  const nad_Svm_Model& model = *svm.model;
  const HeapArray<double> kernels(svm.heap, model.vectorCount);
  const HeapArray<int32_t> starts(svm.heap, model.classCount);
  if (!kernels || !starts) return NADREL_ERROR_MALLOC;
  for (int32_t index = 0; index < model.vectorCount; ++index) {
    kernels[index] = kernelOf(model, features, model.vectors[index]);
  }
  // Counts of 3, 2 and 4 give starts of 0, 3 and 5.
  std::exclusive_scan(model.vectorsPerClass, model.vectorsPerClass + model.classCount, starts.begin(), 0);

  const auto addClass = [&](double sum, int32_t owner, int32_t row) {
    const double* first = kernels.data() + starts[owner];
    return std::inner_product(first, first + model.vectorsPerClass[owner], model.coefficients[row] + starts[owner],
                              sum);
  };
  int64_t pair = 0;
  for (int32_t first = 0; first < model.classCount; ++first) {
    for (int32_t second = first + 1; second < model.classCount; ++second, ++pair) {
      // A class has no row for itself, so the rows for the classes after it shift down by one. For
      // the pair (0, 2), class 0 uses row 1 and class 2 uses row 0.
      visit(first, second, pair, addClass(addClass(0, first, second - 1), second, first) - model.rho[pair]);
    }
  }
  return NADREL_OK;
}

template <typename Score>
int32_t labelOfHighest(const nad_Svm_Model& model, const Score* scores) {
  // Of equal scores the first wins, so a tie goes to the class that comes earlier in the model.
  return model.labels[std::max_element(scores, scores + model.classCount) - scores];
}

NAD_NODISCARD nad_Result predictByVote(nad_Svm& svm, const nad_Svm_Node* features) {
  const HeapArray<int32_t> votes(svm.heap, svm.model->classCount);
  if (!votes) return NADREL_ERROR_MALLOC;
  std::ranges::fill(votes, 0);
  NAD_TRY(forEachDecision(svm, features, [&](int32_t first, int32_t second, int64_t, double decision) {
    // A decision of exactly 0 counts for the second class.
    ++votes[decision > 0 ? first : second];
  }));
  svm.label = labelOfHighest(*svm.model, votes.data());
  return NADREL_OK;
}

/// 1 / (1 + e^x), kept away from 0 and 1. The exponent is never positive, so it cannot overflow.
double fallingSigmoid(double x) {
  const double small = nad_RawDouble_exp(-std::abs(x));
  return std::clamp((x >= 0 ? small : 1) / (1 + small), kSmallestProbability, 1 - kSmallestProbability);
}

/// Pairwise coupling after Wu, Lin and Weng: minimises p'Qp over the probabilities p, one coordinate at a time.
/// `products` is working storage for Qp.
void couple(SquareMatrixView q, std::span<double> products, std::span<double> p) {
  const int classes = q.size;
  std::ranges::fill(p, 1.0 / classes);
  for (int iteration = 0; iteration < std::max(kCouplingIterations, classes); ++iteration) {
    for (int row = 0; row < classes; ++row) products[row] = std::inner_product(p.begin(), p.end(), q[row], 0.0);
    double cost = std::inner_product(p.begin(), p.end(), products.begin(), 0.0);
    // At the minimum all entries of Qp equal p'Qp. With 5 classes each may differ from it by less
    // than 0.001.
    const auto isSettled = [&](double product) { return std::abs(product - cost) < kCouplingTolerance / classes; };
    if (std::ranges::all_of(products, isSettled)) return;

    for (int row = 0; row < classes; ++row) {
      const double step = (cost - products[row]) / q[row][row];
      const double total = 1 + step;
      p[row] += step;
      // Needs products[row] from before the step, so it comes ahead of the loop that updates the
      // products. Dividing by total makes p sum to 1 again.
      cost = (cost + step * (step * q[row][row] + 2 * products[row])) / (total * total);
      for (int column = 0; column < classes; ++column) {
        products[column] = (products[column] + step * q[row][column]) / total;
        p[column] /= total;
      }
    }
  }
}

NAD_NODISCARD nad_Result predictByProbability(nad_Svm& svm, const nad_Svm_Node* features, double* probabilities) {
  const nad_Svm_Model& model = *svm.model;
  const int32_t classes = model.classCount;
  const HeapArray<double> elements(svm.heap, int64_t{classes} * classes);
  const HeapArray<double> products(svm.heap, classes);
  if (!elements || !products) return NADREL_ERROR_MALLOC;
  std::ranges::fill(elements, 0.0);

  const SquareMatrixView q = {elements.data(), classes};
  double wins = 0;
  NAD_TRY(forEachDecision(svm, features, [&](int32_t first, int32_t second, int64_t pair, double decision) {
    wins = fallingSigmoid(decision * model.probA[pair] + model.probB[pair]);
    const double loses = 1 - wins;
    // A pair won with 0.9 adds 0.01 to the first diagonal entry and 0.81 to the second, and sets
    // -0.09 between them.
    q[first][first] += loses * loses;
    q[second][second] += wins * wins;
    q[first][second] = q[second][first] = -wins * loses;
  }));

  // One pair needs no coupling: (loses * p0 - wins * p1)^2 is already 0 at these values.
  if (classes == 2) {
    probabilities[0] = wins;
    probabilities[1] = 1 - wins;
  } else {
    couple(q, products.span(), {probabilities, static_cast<size_t>(classes)});
  }
  svm.label = labelOfHighest(model, probabilities);
  return NADREL_OK;
}

}  // namespace

nad_Result nad_Svm_predict_probability(nad_Svm* svm, const nad_Svm_Node* features, double* probabilities) {
  if (!svm || !features) return NADREL_ERROR_PARAM;
  const nad_Svm_Model* model = svm->model;
  if (!model) return NADREL_ERROR_STATE;
  if (model->type != kSvmCSvc || !model->probA || !model->probB) return predictByVote(*svm, features);
  return probabilities ? predictByProbability(*svm, features, probabilities) : NADREL_ERROR_PARAM;
}

}  // namespace nadrel
