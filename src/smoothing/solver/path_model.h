// The optimiser's linearised model of a window, which its two ways of solving share. The unknowns are the components of
// each frame's correction as a rotation vector, component by component.
#pragma once

#include <span>

#include "smoothing/solver/optimizer.h"

namespace nadrel {

inline constexpr int32_t kMaxPathFrames = kMaxOptimizerFrames + 1;

using Rotation = std::array<double, kUnknownsPerFrame>;
using PathUnknowns = std::array<double, kUnknownsPerFrame * kMaxPathFrames>;

/// A constant plus multiples of up to three unknowns.
class SparseForm {
 public:
  struct Term {
    int32_t unknown;
    double coefficient;
  };

  void add(int32_t unknown, double coefficient);
  std::span<const Term> terms() const { return {terms_.data(), count_}; }
  /// Every coefficient and the constant, each divided by `divisor`.
  SparseForm dividedBy(double divisor) const;

  double constant = 0;

 private:
  std::array<Term, 3> terms_ = {};
  size_t count_ = 0;
};

class PathModel {
 public:
  /// `data` must outlive the model, and its arrays cover `frames`.
  PathModel(const nad_Deshaker2_Optimizer_FitData& data, int32_t frames);

  const nad_Deshaker2_Optimizer_FitData& data() const { return data_; }
  int32_t frames() const { return frames_; }
  int32_t unknown(int32_t component, int32_t frame) const { return component * frames_ + frame; }

  /// The length of the step into `frame`, from -1.
  double interval(int32_t frame) const { return data_.intervals ? data_.intervals[frame + 1] : 1.0; }
  double correctionWeight(int32_t component, int32_t frame) const;

  /// The unknown itself.
  SparseForm correction(int32_t component, int32_t frame) const;
  /// The view's step into `frame` over `interval`, less its step into the frame before over `previousInterval`, unless
  /// that is 0.
  SparseForm steps(int32_t component, int32_t frame, double interval, double previousInterval = 0) const;
  /// Where the correction takes the frame's point, in x and in y, in focal lengths times the crop ratio.
  std::array<SparseForm, 2> correctedPoint(int32_t frame) const;
  /// How far each corner of the crop lies inside each edge of the input, in pixels.
  std::array<SparseForm, kConstraintRowsPerFrame> cropClearances(int32_t frame) const;

  /// Fills the data's two outputs.
  void writeOutputs(const PathUnknowns& solution) const;

 private:
  void addStep(SparseForm& form, int32_t component, int32_t frame, double interval, double sign) const;
  SparseForm formOf(int32_t frame, const Vector3& coefficients, double constant) const;

  const nad_Deshaker2_Optimizer_FitData& data_;
  int32_t frames_;
  Rotation lastCorrection_;
  Rotation lastViewMotion_;
  std::array<Rotation, kMaxPathFrames> motions_;
  std::array<double, kMaxPathFrames> frameWeights_;
};

/// The two modes of nad_Deshaker2_Optimizer_fit.
NAD_NODISCARD nad_Result fitLeastSquares(nad_Deshaker2_Optimizer& optimizer, const PathModel& model,
                                         PathUnknowns& solution);
NAD_NODISCARD nad_Result fitConstrained(nad_Deshaker2_Optimizer& optimizer, const PathModel& model,
                                        PathUnknowns& solution);

}  // namespace nadrel
