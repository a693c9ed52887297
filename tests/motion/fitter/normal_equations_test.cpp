#include "motion/fitter/normal_equations.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <vector>

#include "support/test_heap.h"

namespace nadrel {
namespace {

constexpr size_t kUnknownsPerImage = 8;
using Terms = PairTerms<kUnknownsPerImage>;

/// addResidual as plain sums, one product at a time: each sum in the order in which the terms are written.
template <size_t Features>
void addResidualOneByOne(Terms& terms, const GramMatrix<Features>& gram, const LinearForm<Features>& residual,
                         std::span<const Derivative<Features>> derivatives) {
  const auto applyGram = [&](const LinearForm<Features>& form) {
    LinearForm<Features> product{};
    for (size_t i = 0; i < Features; ++i) {
      if (form[i] == 0) continue;
      for (size_t j = 0; j < Features; ++j) product[j] += form[i] * gram[i][j];
    }
    return product;
  };
  const auto dot = [](const LinearForm<Features>& a, const LinearForm<Features>& b) {
    double sum = 0;
    for (size_t i = 0; i < Features; ++i) sum += a[i] * b[i];
    return sum;
  };
  terms.halfCost += 0.5 * dot(applyGram(residual), residual);
  for (size_t i = 0; i < derivatives.size(); ++i) {
    const LinearForm<Features> weighted = applyGram(derivatives[i].form);
    terms.gradient[derivatives[i].unknown] += dot(weighted, residual);
    for (size_t other = i; other < derivatives.size(); ++other) {
      terms.hessian[derivatives[i].unknown][derivatives[other].unknown] += dot(weighted, derivatives[other].form);
    }
  }
}

std::vector<uint64_t> bitsOf(const Terms& terms) {
  std::vector<uint64_t> bits = {std::bit_cast<uint64_t>(terms.halfCost)};
  for (const double value : terms.gradient) bits.push_back(std::bit_cast<uint64_t>(value));
  for (const auto& row : terms.hessian) {
    for (const double value : row) bits.push_back(std::bit_cast<uint64_t>(value));
  }
  return bits;
}

/// Values of every magnitude and both signs, so that a sum taken in another order rounds differently; zeros of
/// both signs, which a form skips or a sum turns into +0; and now and then an infinity, whose products make NaN.
template <size_t Features>
struct RandomResiduals {
  std::mt19937 random{Features};

  double value(bool special) {
    const int pick = std::uniform_int_distribution(0, special ? 9 : 7)(random);
    if (pick == 0) return 0.0;
    if (pick == 1) return -0.0;
    if (pick == 8) return std::numeric_limits<double>::infinity();
    if (pick == 9) return -1e308;
    const double mantissa = std::uniform_real_distribution(-1.0, 1.0)(random);
    return std::ldexp(mantissa, std::uniform_int_distribution(-30, 30)(random));
  }

  LinearForm<Features> form(bool special) {
    LinearForm<Features> form;
    for (double& coefficient : form) coefficient = value(special);
    return form;
  }

  /// Any subset of the unknowns, in ascending order, with sparse forms as the fitters make them.
  std::vector<Derivative<Features>> derivatives() {
    std::vector<Derivative<Features>> derivatives;
    for (size_t unknown = 0; unknown < Terms::kSize; ++unknown) {
      if (std::uniform_int_distribution(0, 3)(random) == 0) continue;
      LinearForm<Features> sparse = form(false);
      for (double& coefficient : sparse) coefficient = random() % 2 ? coefficient : 0.0;
      derivatives.push_back({unknown, sparse});
    }
    return derivatives;
  }
};

// The gradient and the products of the weighted forms are summed side by side in vector lanes; every sum must keep the
// bits of the plain one, whatever the count of forms against the count of lanes, and whatever special values it meets.
template <size_t Features>
void expectTheBitsOfOneByOne() {
  RandomResiduals<Features> make;
  for (int trial = 0; trial < 400; ++trial) {
    const bool special = trial % 4 == 3;
    GramMatrix<Features> gram;
    for (auto& row : gram) row = make.form(special);
    Terms batched, plain;
    for (int residual = 0; residual < 3; ++residual) {
      const LinearForm<Features> errors = make.form(special);
      const std::vector<Derivative<Features>> derivatives = make.derivatives();
      batched.addResidual<Features>(gram, errors, derivatives);
      addResidualOneByOne<Features>(plain, gram, errors, derivatives);
    }
    ASSERT_EQ(bitsOf(batched), bitsOf(plain)) << Features << " features, trial " << trial;
  }
}

TEST(PairTerms, AddingAResidualKeepsTheBitsOfOneProductAtATime) {
  // The feature counts of the rigid, moment and projective fitters.
  expectTheBitsOfOneByOne<5>();
  expectTheBitsOfOneByOne<6>();
  expectTheBitsOfOneByOne<9>();
}

// Runs of every length from every start, against the plain loops, with special values among the elements.
TEST(NormalEquations, RunsInVectorLanesKeepTheBitsOfOneElementAtATime) {
  RandomResiduals<16> make;
  for (int trial = 0; trial < 200; ++trial) {
    const bool special = trial % 2 == 1;
    const LinearForm<16> x = make.form(special), y = make.form(special), start = make.form(special);
    const double a = make.value(special), b = make.value(special);
    for (size_t begin = 0; begin <= x.size(); ++begin) {
      const size_t count = x.size() - begin;
      LinearForm<16> sums = start, plainSums = start, products = start, plainProducts = start;
      addEach(sums.data() + begin, x.data() + begin, count);
      addTwoProducts(products.data() + begin, a, x.data() + begin, b, y.data() + begin, count);
      for (size_t k = begin; k < x.size(); ++k) {
        plainSums[k] += x[k];
        plainProducts[k] += a * x[k] + b * y[k];
      }
      using Bits = std::array<uint64_t, 16>;
      ASSERT_EQ(std::bit_cast<Bits>(sums), std::bit_cast<Bits>(plainSums)) << "from " << begin;
      ASSERT_EQ(std::bit_cast<Bits>(products), std::bit_cast<Bits>(plainProducts)) << "from " << begin;
    }
  }
}

// A pair's terms land in the rows and columns of its two images, and a pair with image 0 leaves image 0's out.
TEST(NormalEquations, AddsAPairsTermsIntoTheBlocksOfItsImages) {
  constexpr int32_t kImages = 4;
  RandomResiduals<Terms::kSize> make;
  for (const auto& images : {std::pair{1, 3}, {2, 0}, {3, 0}, {1, 2}}) {
    const int32_t first = images.first;
    const int32_t second = images.second;
    TestHeap heap;
    NormalEquations<kUnknownsPerImage> system(heap, kImages);
    ASSERT_TRUE(system);
    std::vector<double> plain(static_cast<size_t>(system.size() * (system.size() + 1)));
    for (int repeat = 0; repeat < 2; ++repeat) {
      Terms terms;
      terms.gradient = make.form(true);
      for (auto& row : terms.hessian) row = make.form(true);
      system.addPair(first, second, terms);
      const auto imageOf = [&](size_t unknown) { return unknown < kUnknownsPerImage ? first : second; };
      const auto indexOf = [&](size_t unknown) {
        return static_cast<size_t>(kUnknownsPerImage * (imageOf(unknown) - 1) + unknown % kUnknownsPerImage);
      };
      for (size_t row = 0; row < Terms::kSize; ++row) {
        if (imageOf(row) == 0) continue;
        plain[indexOf(row)] -= terms.gradient[row];
        for (size_t column = row; column < Terms::kSize; ++column) {
          if (imageOf(column) == 0) continue;
          plain[system.size() + indexOf(row) * system.size() + indexOf(column)] += terms.hessian[row][column];
        }
      }
    }
    const double* stored = system.vector();
    for (size_t index = 0; index < plain.size(); ++index) {
      ASSERT_EQ(std::bit_cast<uint64_t>(stored[index]), std::bit_cast<uint64_t>(plain[index]))
          << first << " with " << second << ", element " << index;
    }
  }
}

}  // namespace
}  // namespace nadrel
