#pragma once

#include <cstdint>

namespace nadrel {

/// Tuning of the blur alleviator, which every algorithm shares.
struct nad_Deshaker2_CommonParameters {
  double res_x;             ///< Horizontal blur that is tolerated at zoom 1, in pixels.
  double res_y;             ///< The same, vertically.
  double coeff_horizontal;  ///< Weight of the push along the device's horizontal axis.
  double coeff_vertical;    ///< The same, along its vertical axis.
};

/// Tuning of TrialError. Only `roll_gain` acts before the next init.
struct nad_Deshaker2_TrialError_Parameters {
  double ramp_ratio;        ///< Length of a change of velocity, as a share of the look-ahead.
  int32_t fit_period_x;     ///< Window of the line fit, in frames at 30 fps.
  int32_t fit_period_y;     ///< The same for y.
  int32_t fit_period_roll;  ///< The same for roll.
  double spare_0;           ///< Reserved.
  double spare_1;           ///< Reserved.
  double spare_2;           ///< Reserved.
  int32_t max_lookahead;    ///< Most frames that a trial simulates ahead.
  double roll_gain;         ///< Gain of a trial's roll adjustment.
  double roll_follow_low;   ///< Mean roll, in radians a frame at 30 fps, at which the view starts to follow it.
  double roll_follow_high;  ///< Mean roll at which it follows fully.
};

/// Tuning of MidRange. Init, a new fix level and a new frame rate replace the windows and coefficients.
struct nad_Deshaker2_MidRange_Parameters {
  int32_t window_x;      ///< Window of the mid-range, in frames at 30 fps.
  int32_t window_y;      ///< The same for y.
  int32_t window_roll;   ///< The same for roll.
  double coeff_x;        ///< Growth coefficient of the follow law at 30 fps.
  double coeff_y;        ///< The same for y.
  double coeff_roll;     ///< The same for roll.
  double mid_gain_x;     ///< Share of the mid-range that the view keeps as its velocity.
  double mid_gain_y;     ///< The same for y.
  double mid_gain_roll;  ///< The same for roll.
};

/// Tuning of Expr. Distances are shares of the output scale, which is the focal length in output pixels.
struct nad_Deshaker2_Expr_Parameters {
  int32_t history_frames;  ///< The still test sums this many motions and one more.
  double still_th_enter;   ///< Summed motion below which a moving camera becomes still.
  double still_th_stay;    ///< Summed motion below which a still camera stays so.
  double barrier_scale;    ///< Unit of the barrier's distances.
  double still_offset;     ///< Offset of the barrier of a still camera.
  double still_power;      ///< Its power.
  double move_offset;      ///< Offset of the barrier of a moving camera.
  double move_power;       ///< Its power.
  double rate_to_still;    ///< Share of the way to the still barrier that is covered in a frame.
  double rate_to_move;     ///< The same towards the moving barrier.
  double coeff_averaging;  ///< Weight of the newest x and y results against the last ones.
  double roll_gain;        ///< Share of the roll drift that the view follows in a frame.
};

/// The view is locked within `offset` units of the centre, and beyond follows with a power of the excess.
struct nad_Deshaker2_Barrier {
  double scale;    ///< The unit, as a share of the input's diagonal.
  double offset;   ///< In units.
  double power;    ///< Exponent of the excess.
  double centerX;  ///< Pixels.
  double centerY;  ///< Pixels.
};

/// Tuning of SuperStable. The two fields of the roll follow gain and the four of the OIS coefficient do not affect the
/// output.
struct nad_Deshaker2_SuperStable_Parameters {
  int32_t is_fixed_num_frame;            ///< The fixed test sums this many motions and one more.
  double is_fixed_th_low;                ///< Summed motion, in radians, below which the camera becomes fixed.
  double is_fixed_th_high;               ///< Summed motion below which it stays fixed.
  int32_t is_shaking_num_frame;          ///< The shake test looks at this many motions and one more.
  double is_shaking_th;                  ///< Amplitude of shaking, as a share of the input's diagonal.
  double barrier_scale_z;                ///< Roll drift, in radians, at which the roll follow gain reaches 1.
  nad_Deshaker2_Barrier barrier_fix;     ///< Aimed at while the camera is fixed.
  nad_Deshaker2_Barrier barrier_follow;  ///< Aimed at while it moves steadily.
  nad_Deshaker2_Barrier barrier_shake;   ///< Aimed at while it shakes.
  double coeff_trans_to_fix;             ///< Share of the way to the fix barrier that is covered in a frame.
  double coeff_trans_to_follow;          ///< The same towards the follow barrier.
  double coeff_trans_to_shake;           ///< The same towards the shake barrier.
  double coeff_averaging;                ///< Weight of the newest x and y results against the last ones.
  double coeff_stab_roll_fix;            ///< The roll follow gain of a fixed camera.
  double zoom_ratio_ois_switch;          ///< Zoom from which a fixed camera raises the OIS coefficient.
  double coeff_max_ois_switch;           ///< Upper limit of the OIS coefficient.
  double coeff_min_ois_switch;           ///< Its lower limit.
  double coeff_ois_trans_step;           ///< Its change in a frame.
};

/// Weights of RealTime's cost. A new fix level replaces all of them.
struct nad_Deshaker2_RealTime_Parameters {
  double correctionWeight;    ///< Of the size of the corrections.
  double velocityWeight;      ///< Of the view's angular velocity.
  double accelerationWeight;  ///< Of its angular acceleration.
  double rollFactor;          ///< Extra factor on the weight of the roll corrections.
  double horizonGrowth;       ///< Correction weight of the window's newest frame over that of its oldest.
  double pointWeight;         ///< Of the preview centre's distance from the output's centre; 0 is off.
};

// Hosts pass these records, or parts of them, as bytes.
static_assert(sizeof(nad_Deshaker2_CommonParameters) == 32);
static_assert(sizeof(nad_Deshaker2_TrialError_Parameters) == 80);
static_assert(sizeof(nad_Deshaker2_MidRange_Parameters) == 64);
static_assert(sizeof(nad_Deshaker2_Expr_Parameters) == 96);
static_assert(sizeof(nad_Deshaker2_SuperStable_Parameters) == 240);
static_assert(sizeof(nad_Deshaker2_RealTime_Parameters) == 48);

}  // namespace nadrel
