// The sums from which the projective fitters evaluate the matches between two images.
#pragma once

#include <array>

#include "motion/fitter/normal_equations.h"
#include "motion/matrix3.h"

namespace nadrel {

inline constexpr size_t kProjectiveUnknowns = 8;

/// The 36 weighted sums of a monomial of degree 2 or less in a match's first point times one in its second point.
using ProjectiveMoments = std::array<double, 36>;

/// Folds one match into the sums.
void addMatch(ProjectiveMoments& moments, Point2d first, Point2d second, double weight);

/// Makes the first point of every match the second, and the second the first.
void swapPointRoles(ProjectiveMoments& moments);

/// The terms of the algebraic error (Px Qw - Qx Pw, Py Qw - Qy Pw), where P and Q are the two points of a match under
/// their images' homographies. The unknowns are the first eight elements of each.
PairTerms<kProjectiveUnknowns> projectiveTerms(const ProjectiveMoments& moments, const Matrix3& first,
                                               const Matrix3& second);

}  // namespace nadrel
