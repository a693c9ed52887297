// Keeps the output inside the part of the delayed frame that holds valid pixels.
#pragma once

#include "smoothing/core.h"

namespace nadrel {

/// The share of the way to the unstabilised view that one round of the search covers.
inline constexpr double kFineConfinementStep = 0.01;
inline constexpr double kCoarseConfinementStep = 0.1;

/// Whether the output polygon, mapped through `matrix`, lies inside the input's rect or its polygon.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_isConfinedBy(const nad_Deshaker2_Common* core,
                                                                      uint32_t* confined, const nad_Mvec8Real* matrix);
/// The same for the correction with the host's transform.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_isConfined(const nad_Deshaker2_Common* core,
                                                                    uint32_t* confined);

/// The margins of that correction inside the input's rect, indexed by MarginSide.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_calcPseudoCroppingMargin(const nad_Deshaker2_Common* core,
                                                                                  double margins[kMarginCount]);

/// Moves a correction that is outside towards the unstabilised view until it fits, first on the axes that are at fault;
/// with `leveling` the roll gives way last. The failure code tells whether it moved, and whether it had to be reset.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_confineMode(nad_Deshaker2_Common* core, uint32_t leveling,
                                                                     double step);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_confine(nad_Deshaker2_Common* core, double step);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_confineForLeveling(nad_Deshaker2_Common* core, double step);

/// Slides a correction that is outside along a direction, in `steps` steps up to the point nearest the unstabilised
/// view. It may still be outside afterwards.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Deshaker2_Common_confineToward(nad_Deshaker2_Common* core, int32_t steps,
                                                                       double directionX, double directionY);

/// nad_Deshaker2_Common_isConfined and calcPseudoCroppingMargin, by value.
bool isConfined(const nad_Deshaker2_Common& core);
using CroppingMargins = std::array<double, kMarginCount>;
CroppingMargins croppingMargins(const nad_Deshaker2_Common& core);

}  // namespace nadrel
