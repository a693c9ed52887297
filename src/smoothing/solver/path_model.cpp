/*
 * Expresses the quantities that the optimiser weighs or constrains as linear forms in the unknown
 * corrections. The constructor turns the window's quaternions into rotation vectors and computes
 * the frame weights; the form builders read these and the fit data. Rotations are treated as
 * small: they add as vectors, and they move a point by its Jacobian times the vector. writeOutputs
 * rebuilds the views from a solution with the same sums whose differences addStep takes.
 */
#include "smoothing/solver/path_model.h"

namespace nadrel {
namespace {

constexpr int32_t kRollComponent = 2;

Rotation rotationOf(const nad_Quaternion& quaternion) {
  const Vector3 vector = nad_Deshaker2_Optimizer_quaternionToRotationVector(&quaternion);
  return {vector.x, vector.y, vector.z};
}

Vector3 vectorOf(const Rotation& rotation) { return {rotation[0], rotation[1], rotation[2]}; }

/// How far a small rotation moves an image point: the dot products of these with its rotation vector.
struct Jacobian {
  Vector3 x;
  Vector3 y;
};

// The point is measured from the image centre, in the unit of focalLength. At the centre itself, x
// moves by focalLength times the second component and y by minus focalLength times the first,
// while the third has no effect.
Jacobian jacobianAt(Point2d point, double focalLength) {
  const auto [x, y] = point;
  return {{-x * y / focalLength, focalLength + x * x / focalLength, -y},
          {-(focalLength + y * y / focalLength), x * y / focalLength, x}};
}

}  // namespace

void SparseForm::add(int32_t unknown, double coefficient) {
  size_t index = 0;
  while (index < count_ && terms_[index].unknown != unknown) ++index;
  // Merging repeated unknowns keeps an acceleration, which adds four terms, within the three
  // slots. A fourth distinct unknown would have no place.
  if (index == count_) terms_[count_++] = {unknown, 0};
  terms_[index].coefficient += coefficient;
}

SparseForm SparseForm::dividedBy(double divisor) const {
  SparseForm quotient = *this;
  for (Term& term : std::span(quotient.terms_).first(count_)) term.coefficient /= divisor;
  quotient.constant /= divisor;
  return quotient;
}

// The frame count may not exceed kMaxPathFrames, the length of the per-frame arrays.
PathModel::PathModel(const nad_Deshaker2_Optimizer_FitData& data, int32_t frames)
    : data_(data),
      frames_(frames),
      lastCorrection_(rotationOf(data.lastCorrection)),
      lastViewMotion_(rotationOf(data.lastViewMotion)) {
  // The exponent spreads the growth over frames - 1 steps: 16 over five frames is a factor of 2,
  // for weights 1, 2, 4, 8 and 16. A single frame has no step, and would divide by zero.
  const double growth = frames > 1 ? nad_RawDouble_incomplete_pow(data.horizonGrowth, 1.0 / (frames - 1)) : 1.0;
  for (int32_t frame = 0; frame < frames; ++frame) {
    motions_[frame] = rotationOf(data.motions[frame]);
    frameWeights_[frame] = frame == 0 ? 1.0 : frameWeights_[frame - 1] * growth;
  }
}

double PathModel::correctionWeight(int32_t component, int32_t frame) const {
  return data_.correctionWeight * (frameWeights_[frame] * (component == kRollComponent ? data_.rollFactor : 1.0));
}

SparseForm PathModel::correction(int32_t component, int32_t frame) const {
  SparseForm form;
  form.add(unknown(component, frame), 1.0);
  return form;
}

// The view steps by the frame's motion plus the change in correction. At frame 0 the earlier
// correction is already known, so it joins the constant: motion 0.3, last correction 0.1 and
// interval 2 give 0.5 times the unknown plus 0.1. Before the window the whole step is known. The
// interval must not be 0.
void PathModel::addStep(SparseForm& form, int32_t component, int32_t frame, double interval, double sign) const {
  if (frame < 0) {
    form.constant += sign * (lastViewMotion_[component] / interval);
    return;
  }
  const double rate = 1 / interval;
  const double motion = motions_[frame][component];
  form.add(unknown(component, frame), sign * rate);
  form.constant += sign * ((frame > 0 ? motion : motion - lastCorrection_[component]) / interval);
  if (frame > 0) form.add(unknown(component, frame - 1), -sign * rate);
}

// With both intervals 1, frame 2 gives c2 - 2 c1 + c0 + m2 - m1, where c are the corrections and m
// the motions.
SparseForm PathModel::steps(int32_t component, int32_t frame, double interval, double previousInterval) const {
  SparseForm form;
  addStep(form, component, frame, interval, 1.0);
  if (previousInterval != 0) addStep(form, component, frame - 1, previousInterval, -1.0);
  return form;
}

SparseForm PathModel::formOf(int32_t frame, const Vector3& coefficients, double constant) const {
  SparseForm form;
  form.add(unknown(0, frame), coefficients.x);
  form.add(unknown(1, frame), coefficients.y);
  form.add(unknown(2, frame), coefficients.z);
  form.constant = constant;
  return form;
}

std::array<SparseForm, 2> PathModel::correctedPoint(int32_t frame) const {
  const OptimizerPoint pixels = data_.points ? data_.points[frame] : OptimizerPoint{};
  // Now in focal lengths, which is why the Jacobian is taken with a focal length of 1.
  const Point2d point = Point2d{pixels.x, pixels.y} / data_.focalLength;
  const Jacobian jacobian = jacobianAt(point, 1.0);
  const double scale = data_.cropRatio;
  return {formOf(frame, jacobian.x * scale, point.x * scale), formOf(frame, jacobian.y * scale, point.y * scale)};
}

std::array<SparseForm, kConstraintRowsPerFrame> PathModel::cropClearances(int32_t frame) const {
  const Point2d input = {data_.inputWidth / 2.0, data_.inputHeight / 2.0};
  const double right = (data_.cropRatio + data_.cropMarginX) * data_.outputWidth / 2;
  const double bottom = (data_.cropRatio + data_.cropMarginY) * data_.outputHeight / 2;

  std::array<SparseForm, kConstraintRowsPerFrame> clearances;
  // Four corners against four edges fill the 16 entries exactly. With input and output both 1920
  // wide, a crop ratio of 0.9 and no margin, a right corner at 864 starts 96 pixels from the right
  // edge and 1824 from the left.
  auto* next = clearances.data();
  for (const Point2d corner : {Point2d{right, bottom}, {-right, bottom}, {-right, -bottom}, {right, -bottom}}) {
    // The corner is read from the input at the opposite of its displacement.
    const Jacobian jacobian = jacobianAt(corner, data_.focalLength);
    *next++ = formOf(frame, jacobian.x, input.x - corner.x);
    *next++ = formOf(frame, jacobian.y, input.y - corner.y);
    *next++ = formOf(frame, -jacobian.x, input.x + corner.x);
    *next++ = formOf(frame, -jacobian.y, input.y + corner.y);
  }
  return clearances;
}

void PathModel::writeOutputs(const PathUnknowns& solution) const {
  for (int32_t frame = 0; frame < frames_; ++frame) {
    const Vector3 rotation = {solution[unknown(0, frame)], solution[unknown(1, frame)], solution[unknown(2, frame)]};
    Vector3 view = rotation;
    // Adding up the steps of addStep from frame 0 cancels the corrections in between, leaving this
    // frame's correction, the motions so far and minus the last correction.
    for (int32_t earlier = 0; earlier <= frame; ++earlier) view = view + vectorOf(motions_[earlier]);
    view = view - vectorOf(lastCorrection_);
    data_.corrections[frame] = nad_Deshaker2_Optimizer_rotationVectorToQuaternion(&rotation);
    data_.viewMotions[frame] = nad_Deshaker2_Optimizer_rotationVectorToQuaternion(&view);
  }
}

}  // namespace nadrel
