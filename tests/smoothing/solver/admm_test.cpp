#include "smoothing/solver/admm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <span>
#include <tuple>

#include "runtime/math/linear_solver.h"
#include "smoothing/solver/admm_iteration.h"
#include "smoothing/solver/reference_admm.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

using Vector = std::vector<double>;

/// A random problem of the smoother's shape. Constraint rows come in mirrored fours, as the crop's corners do, so that
/// the system matrix is banded and the banded substitutions are exact.
struct RandomProblem {
  explicit RandomProblem(int frames) : a(3 * frames), b(6 * frames), c(16 * frames) {
    std::mt19937 random(frames);
    const auto uniform = [&] { return random() / 2147483648.0 - 1; };
    for (int i = 0; i < a; ++i) {
      F[i * a + i] = 2 + uniform();
      f[i] = uniform();
    }
    for (int row = 0; row < b; ++row) {
      for (int column = std::max(row / 2 - 2, 0); column <= row / 2; ++column) G[row * a + column] = uniform();
      g[row] = uniform();
    }
    for (int row = 0; row < c; row += 4) {
      const std::array base = {uniform(), uniform(), uniform()};
      for (int mirror = 0; mirror < 4; ++mirror) {
        const std::array sign = {mirror & 1 ? -1 : 1, mirror & 2 ? -1 : 1, mirror == 1 || mirror == 2 ? -1 : 1};
        for (int k = 0; k < 3; ++k) H[(row + mirror) * a + row / 16 + k * frames] = sign[k] * base[k];
        h[row + mirror] = 0.3 + 0.2 * uniform();
      }
    }
  }

  nad_Admm_Dims dims() const { return {uint32_t(a), uint32_t(b), uint32_t(c)}; }
  nad_Admm_Problem record(double gamma, int32_t iterations) {
    return {
        {x.data(), u.data(), v.data(), y.data(), G.data(), g.data(), H.data(), h.data(), F.data(), f.data(), Q.data()},
        gamma,
        iterations};
  }

  int a, b, c;
  Vector x = Vector(a, 7), u = Vector(b, 7), v = Vector(c, 7), y = Vector(b + c, 7), Q = Vector(a * a, 7);
  Vector G = Vector(b * a), g = Vector(b), H = Vector(c * a), h = Vector(c), F = Vector(a * a), f = Vector(a);
};

/// Textbook ADMM on the stacked rows, with dense products and a dense solve.
Vector solveDensely(const RandomProblem& p, double gamma, int runs) {
  Vector rows = p.G, offsets = p.g;
  rows.insert(rows.end(), p.H.begin(), p.H.end());
  offsets.insert(offsets.end(), p.h.begin(), p.h.end());
  Vector system(p.a * p.a), x(p.a), z(offsets.size()), dual(offsets.size());
  for (int i = 0; i < p.a * p.a; ++i) {
    system[i] = gamma * p.F[i];
    for (size_t r = 0; r < z.size(); ++r) system[i] += rows[r * p.a + i / p.a] * rows[r * p.a + i % p.a];
  }
  while (runs-- > 0) {
    for (int i = 0; i < p.a; ++i) {
      x[i] = -p.f[i];
      for (size_t r = 0; r < z.size(); ++r) x[i] += rows[r * p.a + i] * (z[r] - offsets[r] - dual[r]);
    }
    Vector factors = system;
    EXPECT_TRUE(solveCholesky({factors.data(), p.a}, x.data(), 1e-12));
    for (int r = 0; r < p.b + p.c; ++r) {
      const double value = std::inner_product(x.begin(), x.end(), &rows[r * p.a], offsets[r] + dual[r]);
      z[r] = r < p.b ? value - std::clamp(value, -gamma, gamma) : std::max(value, 0.0);
      dual[r] = value - z[r];
    }
  }
  return x;
}

class Solver {
 public:
  Solver() { EXPECT_EQ(nad_construct_Admm(&admm_, heap_), NADREL_OK); }
  ~Solver() { EXPECT_EQ(nad_destruct_Admm(&admm_), NADREL_OK); }
  operator nad_Admm*() { return &admm_; }

  nad_Result solve(RandomProblem& problem, double gamma, int32_t iterations) {
    const nad_Admm_Dims dims = problem.dims();
    NAD_TRY(nad_Admm_init(&admm_, &dims));
    const nad_Admm_Problem record = problem.record(gamma, iterations);
    return nad_Admm_solve(&admm_, &record);
  }

  halide_buffer_t& descriptor(size_t index) { return *nad_HalideBuffer_getRaw(&admm_.buffers[index]); }

  /// Sizes the solver for `problem` and maps its arrays, as solve does, for calls of the pipeline.
  void map(RandomProblem& problem) {
    const nad_Admm_Dims dims = problem.dims();
    ASSERT_EQ(nad_Admm_init(&admm_, &dims), NADREL_OK);
    const nad_Admm_Problem record = problem.record(0, 0);
    const auto shapes = admmArrayShapes(dims);
    for (size_t index = 0; index < shapes.size(); ++index) {
      void* const host = record.*shapes[index].array;
      ASSERT_EQ(nad_HalideBuffer_mapHostPtr(&admm_.buffers[index], &host), NADREL_OK);
    }
  }

  /// One call of the pipeline on the mapped arrays, with the outputs in the inputs' memory.
  int call(double gamma, bool prepare) {
    const auto buffer = [&](size_t index) { return &descriptor(index); };
    const auto [x, u, v, y, G, g, H, h, F, f, Q] =
        std::array{buffer(0), buffer(1), buffer(2), buffer(3), buffer(4), buffer(5),
                   buffer(6), buffer(7), buffer(8), buffer(9), buffer(10)};
    return admm_iteration(u, v, y, G, g, H, h, F, f, gamma, 0, prepare, x, u, v, y, Q);
  }

 private:
  TestHeap heap_{4096};
  nad_Admm admm_;
};

TEST(Admm, AgreesWithADenseReference) {
  Solver solver;
  for (const auto& [frames, iterations, runs] : {std::array{1, -5, 1}, {2, 3, 4}, {9, 0, 1}, {9, 200, 201}}) {
    SCOPED_TRACE(testing::Message() << frames << " frames, " << iterations << " iterations");
    RandomProblem problem(frames);
    ASSERT_EQ(solver.solve(problem, 0.3, iterations), NADREL_OK);
    const Vector expected = solveDensely(problem, 0.3, runs);
    for (int i = 0; i < problem.a; ++i) EXPECT_NEAR(problem.x[i], expected[i], 1e-10);
  }
}

TEST(Admm, ConvergesToTheConstrainedMinimum) {
  constexpr double kGamma = 0.3;
  RandomProblem p(2);
  ASSERT_EQ(Solver().solve(p, kGamma, 20000), NADREL_OK);

  const auto rowAt = [&](const Vector& matrix, int row, const Vector& x, double offset) {
    return std::inner_product(x.begin(), x.end(), &matrix[row * p.a], offset);
  };
  const auto cost = [&](const Vector& x) {
    double sum = 0;
    for (int i = 0; i < p.a; ++i) sum += x[i] * (kGamma / 2 * rowAt(p.F, i, x, 0) + p.f[i]);
    for (int row = 0; row < p.b; ++row) sum += kGamma * std::abs(rowAt(p.G, row, x, p.g[row]));
    for (int row = 0; row < p.c; ++row) sum += rowAt(p.H, row, x, p.h[row]) < -1e-9 ? INFINITY : 0;
    return sum;
  };
  ASSERT_TRUE(std::isfinite(cost(p.x)));
  EXPECT_EQ(std::ranges::min(p.v), 0);  // A constraint is active.
  std::mt19937 random;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    Vector moved = p.x;
    moved[random() % p.a] += 1e-3 * (random() / 2147483648.0 - 1);
    moved[random() % p.a] += 1e-3 * (random() / 2147483648.0 - 1);
    ASSERT_GE(cost(moved), cost(p.x) - 1e-8);
  }
}

// With the Halide runtime's own error handler, each of these failures would abort the process.
TEST(Admm, ReportsMisuseAndPipelineFailures) {
  Solver solver;
  RandomProblem problem(2);
  const nad_Admm_Problem record = problem.record(1, 1);
  EXPECT_EQ(nad_Admm_solve(solver, &record), NADREL_ERROR_PARAM);
  const nad_Admm_Dims huge = {2049, 1, 1};
  EXPECT_EQ(nad_Admm_init(solver, &huge), NADREL_ERROR_UNSUPPORTED);

  const halide_malloc_t defaultMalloc = halide_set_custom_malloc([](void*, size_t) -> void* { return nullptr; });
  EXPECT_EQ(solver.solve(problem, 1, 1), NADREL_ERROR_MALLOC);
  halide_set_custom_malloc(defaultMalloc);
  EXPECT_EQ(solver.solve(problem, 1, 1), NADREL_OK);
  problem.c -= 1;
  EXPECT_EQ(solver.solve(problem, 1, 1), NADREL_ERROR_INTERNAL);
}

bool haveSameBits(const Vector& left, const Vector& right) {
  return left.size() == right.size() && std::memcmp(left.data(), right.data(), left.size() * sizeof(double)) == 0;
}

// The solver gathers the band once for all its runs, and each run must still give the bits of a call of the pipeline.
// Entries outside the band are filled, as neither may read them.
TEST(AdmmIteration, RunsOfTheSolverAreThoseOfSeparateCalls) {
  constexpr double kGamma = 0.3;
  constexpr int32_t kIterations = 30;
  for (const int frames : {1, 2, 5, 16}) {
    SCOPED_TRACE(testing::Message() << frames << " frames");
    RandomProblem problem(frames);
    for (Vector* matrix : {&problem.G, &problem.H}) std::ranges::replace(*matrix, 0.0, 9.0);
    problem.f[0] = 0;
    RandomProblem separate = problem;
    ASSERT_EQ(Solver().solve(problem, kGamma, kIterations), NADREL_OK);

    Solver solver;
    ASSERT_NO_FATAL_FAILURE(solver.map(separate));
    ASSERT_EQ(solver.call(kGamma, true), 0);
    factorizeLu({separate.Q.data(), separate.a}, PivotScaling::kMultiplyByReciprocal);
    for (int run = 0; run <= kIterations; ++run) ASSERT_EQ(solver.call(kGamma, false), 0);

    for (const auto& [mine, theirs] : {std::pair{&problem.x, &separate.x},
                                       {&problem.u, &separate.u},
                                       {&problem.v, &separate.v},
                                       {&problem.y, &separate.y},
                                       {&problem.Q, &separate.Q}}) {
      EXPECT_TRUE(haveSameBits(*mine, *theirs));
    }
  }
}

/// Whether the two hold the same bits in x, u, v, y and Q.
void expectSameBits(const RandomProblem& mine, const RandomProblem& theirs) {
  for (const auto& [left, right, name] : {std::tuple{&mine.x, &theirs.x, "x"},
                                          {&mine.u, &theirs.u, "u"},
                                          {&mine.v, &theirs.v, "v"},
                                          {&mine.y, &theirs.y, "y"},
                                          {&mine.Q, &theirs.Q, "Q"}}) {
    EXPECT_TRUE(haveSameBits(*left, *right)) << name;
  }
}

// The vectors take the rows in orders of their own, and some of their sums leave out the start from zero; each value
// must still have the bits of the plain formulas. Entries outside the band are filled, as neither may read them, and
// signed zeros are spread among the entries, the offsets and the caller's variables. In one constraint row the offset,
// the dual and every product are -0: there the vectors' product, summed without the start from zero, is -0 where the
// formula's is +0, and only their hold of the offsets on +0 gives the formula's dual. The solver's own runs never make
// a dual of -0; a caller of the pipeline may pass one.
TEST(AdmmIteration, HasTheBitsOfItsScalarForm) {
  constexpr int32_t kIterations = 40;
  constexpr int kZeroRow = 5;  // Of frame 0.
  // A division by 0.3 gives the bits of a multiplication by its reciprocal, one by 0.01 or 0.7 often not.
  for (const auto& [frames, gamma] : {std::pair{1, 0.3}, {2, 0.01}, {3, 0.7}, {5, 0.01}, {16, 0.7}, {33, 0.01}}) {
    SCOPED_TRACE(testing::Message() << frames << " frames, gamma " << gamma);
    RandomProblem problem(frames);
    const int a = problem.a, b = problem.b;
    for (Vector* matrix : {&problem.G, &problem.H}) std::ranges::replace(*matrix, 0.0, 9.0);
    problem.g[1] = problem.h[2] = problem.f[0] = -0.0;
    problem.G[3 * a + 1] = problem.H[7 * a] = problem.H[9 * a + 2 * frames] = -0.0;
    const RandomProblem start = problem;

    Solver solver;
    ASSERT_NO_FATAL_FAILURE(solver.map(problem));
    RandomProblem formula = problem;
    ASSERT_EQ(solver.call(gamma, true), 0);
    prepareAdmmByFormula(formula.record(gamma, 0), frames);
    expectSameBits(problem, formula);

    factorizeLu({problem.Q.data(), a}, PivotScaling::kMultiplyByReciprocal);
    formula.Q = problem.Q;
    std::mt19937 random(frames);
    for (Vector* variables : {&problem.u, &problem.v, &problem.y}) {
      for (double& value : *variables) value = random() % 5 == 0 ? -0.0 : random() / 2147483648.0 - 1;
    }
    problem.h[kZeroRow] = problem.y[b + kZeroRow] = -0.0;
    formula.u = problem.u, formula.v = problem.v, formula.y = problem.y, formula.h = problem.h;
    RandomProblem scout = formula;  // Which sign of zero makes each product -0; x does not depend on it.
    iterateAdmmByFormula(scout.record(gamma, 0), frames);
    for (const int column : {0, frames, 2 * frames}) {
      problem.H[kZeroRow * a + column] = formula.H[kZeroRow * a + column] = std::signbit(scout.x[column]) ? 0.0 : -0.0;
    }
    ASSERT_EQ(solver.call(gamma, false), 0);
    iterateAdmmByFormula(formula.record(gamma, 0), frames);
    expectSameBits(problem, formula);

    RandomProblem solved = start;
    ASSERT_EQ(Solver().solve(solved, gamma, kIterations), NADREL_OK);
    formula = start;
    prepareAdmmByFormula(formula.record(gamma, 0), frames);
    factorizeLu({formula.Q.data(), a}, PivotScaling::kMultiplyByReciprocal);
    for (int run = 0; run <= kIterations; ++run) iterateAdmmByFormula(formula.record(gamma, 0), frames);
    expectSameBits(solved, formula);
  }
}

/// 64-bit FNV-1a of the bytes of the vectors.
uint64_t digestOf(std::initializer_list<const Vector*> vectors) {
  uint64_t hash = 0xCBF29CE484222325;
  for (const Vector* vector : vectors) {
    for (const std::byte byte : std::as_bytes(std::span(*vector))) {
      hash = (hash ^ std::to_integer<uint64_t>(byte)) * 0x100000001B3;
    }
  }
  return hash;
}

// Whatever order the solver's loops and its factorisation take for speed, each value keeps its operations and so its
// bits, which these digests pin on every CPU. Signed zeros among the entries and offsets are in, as the order of the
// additions decides where they survive.
TEST(AdmmIteration, KeepsThePinnedBits) {
  const struct {
    int frames;
    double gamma;
    int32_t iterations;
    uint64_t digest;
  } cases[] = {
      {1, 0.3, 0, 0x374FF95CD0856BB5},    {2, 0.01, 200, 0x47315D282ABA2DDA},  {3, 0.3, 7, 0xC80E8B88B9CDEFF4},
      {5, 0.01, 200, 0x7F97363106523583}, {16, 0.01, 200, 0x8E1184854C192232}, {33, 0.3, 20, 0x6EE25CFCA5EF6C5F},
  };
  for (const auto& [frames, gamma, iterations, digest] : cases) {
    SCOPED_TRACE(testing::Message() << frames << " frames");
    RandomProblem problem(frames);
    problem.g[1] = problem.h[2] = problem.h[5] = -0.0;
    problem.G[3 * problem.a + 1] = problem.H[7 * problem.a] = -0.0;
    ASSERT_EQ(Solver().solve(problem, gamma, iterations), NADREL_OK);
    EXPECT_EQ(digestOf({&problem.x, &problem.u, &problem.v, &problem.y, &problem.Q}), digest);
  }
}

TEST(AdmmIteration, ChecksItsArguments) {
  static std::string message;
  const halide_error_handler_t defaultHandler =
      halide_set_error_handler([](void*, const char* text) { message = text; });
  using Buffer = halide_buffer_t*;
  const struct {
    void (*spoil)(Buffer&);
    int code;
    const char* mentions;
  } cases[] = {
      {[](Buffer&) {}, 0, ""},
      {[](Buffer& b) { b->host = nullptr; }, 0, ""},
      {[](Buffer& b) { b = nullptr; }, halide_error_code_buffer_argument_is_null, "H"},
      {[](Buffer& b) { b->type = halide_type_of<float>(); }, halide_error_code_bad_type, "Input buffer H"},
      {[](Buffer& b) { b->dimensions = 1; }, halide_error_code_bad_dimensions, "Input buffer H"},
      {[](Buffer& b) { b->dim[0].stride = 2; }, halide_error_code_constraint_violated, "H.stride.0"},
      {[](Buffer& b) { --b->dim[1].extent; }, halide_error_code_access_out_of_bounds, "Input buffer H"},
      {[](Buffer& b) { b->dim[0].min = 1; }, halide_error_code_access_out_of_bounds, "Input buffer H"},
      {[](Buffer& b) { b->dim[1].extent = -1; }, halide_error_code_buffer_extents_negative, "Input buffer H"},
      {[](Buffer& b) { b->dim[1].extent = 1 << 30; }, halide_error_code_buffer_extents_too_large, "H"},
      {[](Buffer& b) { b->dim[1].stride = 1 << 24; }, halide_error_code_buffer_allocation_too_large, "H"},
      {[](Buffer& b) { b->set_device_dirty(); }, halide_error_code_device_dirty_with_no_device_support, "H"},
      {[](Buffer& b) { b->host = nullptr, b->device = 1; }, halide_error_code_host_is_null, "H"},
  };
  const halide_filter_metadata_t& metadata = *admm_iteration_metadata();
  ASSERT_EQ(metadata.num_arguments, 17);

  for (const auto& each : cases) {
    SCOPED_TRACE(&each - cases);
    Solver solver;
    RandomProblem problem(2);
    ASSERT_EQ(solver.solve(problem, 1, 0), NADREL_OK);

    // Called as a generic harness would, from the metadata alone.
    double gamma = 1;
    int32_t loop = 0;
    bool prepare = true;
    const std::array<void*, 3> scalars = {&loop, &prepare, &gamma};  // By Halide's type code.
    std::vector<void*> arguments;
    bool isQuery = false;
    for (const halide_filter_argument_t& argument : std::span(metadata.arguments, metadata.num_arguments)) {
      if (argument.kind == halide_argument_kind_input_scalar) {
        arguments.push_back(scalars[argument.type.code]);
        continue;
      }
      Buffer buffer = &solver.descriptor(std::string_view("xuvyGgHhFfQ").find(argument.name[0]));
      EXPECT_EQ(argument.dimensions, buffer->dimensions);
      if (argument.name[0] == 'H') each.spoil(buffer);
      isQuery |= buffer && buffer->is_bounds_query();
      arguments.push_back(buffer);
    }
    message.clear();
    EXPECT_EQ(admm_iteration_argv(arguments.data()), each.code);
    EXPECT_NE(message.find(each.mentions), std::string::npos) << message;
    EXPECT_EQ(problem.x[0] == 0, each.code == 0 && !isQuery);
  }
  halide_set_error_handler(defaultHandler);
}

TEST(HalideBuffer, DescribesLayoutsAndRefusesOversizedOnes) {
  TestHeap heap(4096);
  nad_HalideBuffer buffer;
  ASSERT_EQ(nad_construct_HalideBuffer(&buffer, heap), NADREL_OK);
  for (const auto& [interleaved, strides] : {std::pair{0U, std::array{1, 4, 8}}, {1U, {3, 12, 1}}}) {
    const nad_HalideBuffer_Layout layout = {3, {4, 2, 3}, kHalideFloat32, interleaved};
    EXPECT_EQ(nad_HalideBuffer_getBufferSize(&layout, kHalideOwned), 96U);
    ASSERT_EQ(nad_HalideBuffer_init(&buffer, &layout, kHalideOwned), NADREL_OK);
    const halide_buffer_t& descriptor = *nad_HalideBuffer_getRaw(&buffer);
    EXPECT_EQ((std::array{descriptor.dim[0].stride, descriptor.dim[1].stride, descriptor.dim[2].stride}), strides);
    EXPECT_EQ(descriptor.size_in_bytes(), 96U);
  }

  const nad_HalideBuffer_Layout largest = {2, {2048, 2048}, kHalideFloat64};
  EXPECT_EQ(nad_HalideBuffer_init(&buffer, &largest, kHalideOwned), NADREL_ERROR_MALLOC);
  EXPECT_EQ(nad_HalideBuffer_init(&buffer, &largest, kHalideMapped), NADREL_OK);
  EXPECT_EQ(heap.usedSize(), 0U);
  for (const nad_HalideBuffer_Layout& layout : {nad_HalideBuffer_Layout{2, {2049, 2048}, kHalideFloat64},
                                                {2, {65536, 65536}, kHalideUint8},
                                                {1, {-1}, kHalideUint8},
                                                {5, {1, 1, 1, 1}, kHalideUint8},
                                                {2, {1, 1}, kHalideUint8, 1}}) {
    EXPECT_EQ(nad_HalideBuffer_init(&buffer, &layout, kHalideMapped), NADREL_ERROR_UNSUPPORTED);
    EXPECT_EQ(buffer.layout, largest);
  }
  EXPECT_EQ(nad_HalideBuffer_init(&buffer, &largest, 4), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_destruct_HalideBuffer(&buffer), NADREL_ERROR_PARAM);
}

TEST(HalideBuffer, BorrowsADescriptorAndGivesItBack) {
  TestHeap heap(4096);
  const nad_HalideBuffer_Layout layout = {1, {5}, kHalideFloat64};
  nad_HalideBuffer lender;
  nad_HalideBuffer borrower;
  ASSERT_EQ(nad_construct_HalideBuffer(&lender, heap), NADREL_OK);
  ASSERT_EQ(nad_construct_HalideBuffer(&borrower, heap), NADREL_OK);
  ASSERT_EQ(nad_HalideBuffer_init(&borrower, &layout, kHalideBorrowed), NADREL_OK);
  EXPECT_EQ(nad_HalideBuffer_mapHalideBuffer(&borrower, &lender), NADREL_ERROR_PARAM);
  ASSERT_EQ(nad_HalideBuffer_init(&lender, &layout, kHalideOwned), NADREL_OK);
  void* const host = &borrower;
  EXPECT_EQ(nad_HalideBuffer_mapHostPtr(&lender, &host), NADREL_ERROR_PARAM);

  ASSERT_EQ(nad_HalideBuffer_mapHalideBuffer(&borrower, &lender), NADREL_OK);
  ASSERT_EQ(nad_HalideBuffer_setHostDirty(&borrower), NADREL_OK);
  EXPECT_TRUE(lender.descriptor->host_dirty());
  EXPECT_EQ(nad_HalideBuffer_unmap(&borrower), NADREL_OK);
  EXPECT_NE(borrower.descriptor->host, lender.descriptor->host);

  EXPECT_EQ(nad_HalideBuffer_attach(&lender, [](void*, halide_buffer_t* b) { return int(b->device = 1) - 1; }),
            NADREL_OK);
  EXPECT_EQ(nad_HalideBuffer_detach(&lender, [](void*, halide_buffer_t* b) { return int(b->device); }),
            NADREL_ERROR_INTERNAL);

  // Destructed while it borrows, it must leave the lender's memory alone.
  ASSERT_EQ(nad_HalideBuffer_mapHalideBuffer(&borrower, &lender), NADREL_OK);
  EXPECT_EQ(nad_destruct_HalideBuffer(&borrower) | nad_destruct_HalideBuffer(&lender), NADREL_OK);
}

}  // namespace
}  // namespace nadrel
