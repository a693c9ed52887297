/// \file
/// Constants and records of the engine API (movie_stabilizer.h). The host API uses some of them too.
#pragma once

#include <cstdint>

/// Where the engine gets the camera's motion from.
enum nadrel_MovieStabilizer_Mode : uint32_t {
  NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE = 0,  ///< The gyroscope alone; no pixel is read to measure motion.
  NADREL_MOVIE_STABILIZER_MODE_HYBRID = 1,     ///< The gyroscope, refined by block matching.
  NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO = 2,   ///< The images alone, for devices without usable sensors.
  NADREL_MOVIE_STABILIZER_MODE_COPY = 3,       ///< No stabilisation: frames are copied and stamped with their index.
  NADREL_MOVIE_STABILIZER_MODE_NONE = 4,       ///< Frame calls check their arguments and do nothing else.
  NADREL_MOVIE_STABILIZER_MODE_HYBRID2 = 0x7FFF0001,  ///< Measures just as HYBRID does.
  NADREL_MOVIE_STABILIZER_MODE_SHIFT = 0x7FFF0002,    ///< The gyroscope, refined by the shift left in the images.
};

/// Option bits of nadrel_MovieStabilizer_initialize. Other bits are ignored.
enum nadrel_MovieStabilizer_Option : uint32_t {
  NADREL_MOVIE_STABILIZER_OPTION_SECOND_MATCHER = 0x1,  ///< Runs a second image matcher.
  NADREL_MOVIE_STABILIZER_OPTION_ULTRA_ZOOM = 0x4,      ///< Changes smoother at high zoom. Excludes LEVELING.
  /// Keeps the horizon level; needs the accelerometer. Only TRIAL_ERROR and MID_RANGE level: under the other types
  /// the output is the same to the byte with the option and without it.
  NADREL_MOVIE_STABILIZER_OPTION_LEVELING = 0x10,
  NADREL_MOVIE_STABILIZER_OPTION_BLUR_ALLEVIATION = 0x20,    ///< Follows the camera more where frames are blurred.
  NADREL_MOVIE_STABILIZER_OPTION_RECOMMEND_EXPOSURE = 0x40,  ///< Measures blur to recommend an exposure time.
  /// The grid only undistorts, and a matrix stabilises: the caller renders. The process calls and start in lite mode
  /// answer NADREL_ERROR_UNSUPPORTED.
  NADREL_MOVIE_STABILIZER_OPTION_SEPARATE_MATRIX = 0x80,
  NADREL_MOVIE_STABILIZER_OPTION_NO_GPU = 0x100,  ///< Never touches EGL.
};

/// How much work motion detection and the default grid are worth.
enum nadrel_MovieStabilizer_Accuracy : uint32_t {
  NADREL_MOVIE_STABILIZER_ACCURACY_HIGH = 0,    ///< The most work.
  NADREL_MOVIE_STABILIZER_ACCURACY_MIDDLE = 1,  ///< Less.
  NADREL_MOVIE_STABILIZER_ACCURACY_LOW = 2,     ///< The least.
};

/// The camera-path smoother.
enum nadrel_MovieStabilizer_Type : uint32_t {
  NADREL_MOVIE_STABILIZER_TYPE_TRIAL_ERROR = 0,  ///< For recording: plans the path over the delayed frames.
  NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE = 1,    ///< For preview: needs no delay.
  NADREL_MOVIE_STABILIZER_TYPE_EXPR = 2,         ///< For high zoom.
  NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB = 3,   ///< Holds the view as long as the margin allows.
  NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME = 4,    ///< Optimises the path per frame.
};

/// Bits of nadrel_MovieStabilizer_getAvailableComputeResources and nadrel_MovieStabilizer_enableComputeResources.
enum nadrel_MovieStabilizer_ComputeResource : uint32_t {
  NADREL_MOVIE_STABILIZER_COMPUTE_RESOURCE_TYPE_GPU = 0x1,  ///< Rendering of graphic buffers with OpenGL ES.
};

/// The image dimension that a view angle spans.
enum nadrel_MovieStabilizer_AngleType : int32_t {
  NADREL_MOVIE_STABILIZER_ANGLE_HORIZONTAL = 0,  ///< Across the width.
  NADREL_MOVIE_STABILIZER_ANGLE_VERTICAL = 1,    ///< Across the height.
  NADREL_MOVIE_STABILIZER_ANGLE_DIAGONAL = 2,    ///< Across the diagonal.
};

/// What a hall sample (x, y, z) measures, once multiplied by its coefficients.
enum nadrel_MovieStabilizer_OisMode : uint32_t {
  NADREL_MOVIE_STABILIZER_OIS_LENS_SHIFT = 0,  ///< The image's shift in pixels.
  NADREL_MOVIE_STABILIZER_OIS_ROTATION = 1,    ///< The view's pan and tilt in radians.
  NADREL_MOVIE_STABILIZER_OIS_PRISM_TILT = 2,  ///< The tilt of a folding prism in radians.
  NADREL_MOVIE_STABILIZER_OIS_SHIFT_ROLL = 3,  ///< The sensor's shift in pixels and its roll in radians.
};

/// An IMU axes configuration is one order OR-ed with any of the negations. The order lists which of the given
/// components become the camera's x (right), y (down) and z (forward); the negations apply afterwards.
enum nadrel_MovieStabilizer_ImuSensorAxes : uint32_t {
  NADREL_MOVIE_STABILIZER_IMU_XYZ = 0x00,
  NADREL_MOVIE_STABILIZER_IMU_XZY = 0x10,
  NADREL_MOVIE_STABILIZER_IMU_YXZ = 0x20,
  NADREL_MOVIE_STABILIZER_IMU_YZX = 0x30,
  NADREL_MOVIE_STABILIZER_IMU_ZXY = 0x40,
  NADREL_MOVIE_STABILIZER_IMU_ZYX = 0x50,
  NADREL_MOVIE_STABILIZER_IMU_NEGATE_X = 0x4,
  NADREL_MOVIE_STABILIZER_IMU_NEGATE_Y = 0x2,
  NADREL_MOVIE_STABILIZER_IMU_NEGATE_Z = 0x1,
};

/// The same for a hall sensor. XY and YX are for two-axis OIS, the others for three-axis OIS.
enum nadrel_MovieStabilizer_HallSensorAxesOrder : int32_t {
  NADREL_MOVIE_STABILIZER_HALL_XY = 0x00,
  NADREL_MOVIE_STABILIZER_HALL_YX = 0x10,
  NADREL_MOVIE_STABILIZER_HALL_XYZ = 0x20,
  NADREL_MOVIE_STABILIZER_HALL_XZY = 0x30,
  NADREL_MOVIE_STABILIZER_HALL_YXZ = 0x40,
  NADREL_MOVIE_STABILIZER_HALL_YZX = 0x50,
  NADREL_MOVIE_STABILIZER_HALL_ZXY = 0x60,
  NADREL_MOVIE_STABILIZER_HALL_ZYX = 0x70,
  NADREL_MOVIE_STABILIZER_HALL_NEGATE_X = 0x2,
  NADREL_MOVIE_STABILIZER_HALL_NEGATE_Y = 0x1,
  NADREL_MOVIE_STABILIZER_HALL_NEGATE_Z = 0x4,
};

/// Bits of nadrel_MovieStabilizer_getFailureCode. They describe the latest frame, which was processed regardless.
enum nadrel_MovieStabilizer_Failure : uint32_t {
  NADREL_MOVIE_STABILIZER_FAILURE_CONFINED = 0x1,         ///< The margin ran out, so some shake is left.
  NADREL_MOVIE_STABILIZER_FAILURE_HELD = 0x2,             ///< The camera was still and the last correction was kept.
  NADREL_MOVIE_STABILIZER_FAILURE_RESET = 0x4,            ///< No correction fitted; the frame is not stabilised.
  NADREL_MOVIE_STABILIZER_FAILURE_IMAGE_MOTION = 0x8,     ///< The picture showed nothing to follow; the gyroscope did.
  NADREL_MOVIE_STABILIZER_FAILURE_SENSOR_TIMING = 0x20,   ///< Samples or stamps were missing, late or out of order.
  NADREL_MOVIE_STABILIZER_FAILURE_SENSOR_RATE = 0x10000,  ///< 64 or more gyroscope samples within half a readout.
};

/// A rectangle in pixels; the end is exclusive.
struct nadrel_MovieStabilizer_Rect {
  int32_t sx;  ///< Left column.
  int32_t sy;  ///< Top row.
  int32_t ex;  ///< Column after the right edge.
  int32_t ey;  ///< Row below the bottom edge.
};

/// A position in pixels, with fractions.
struct nadrel_MovieStabilizer_Point {
  double x;  ///< Rightwards.
  double y;  ///< Downwards.
};

/// A whole pixel.
struct nadrel_MovieStabilizer_Pixel {
  int32_t x;  ///< Column.
  int32_t y;  ///< Row.
};

/// `nx` by `ny` grid nodes, row by row, in an array that the caller owns.
struct nadrel_MovieStabilizer_RenderingGrid {
  int32_t nx;  ///< Nodes in a row.
  int32_t ny;  ///< Rows of nodes.
  union {
    nadrel_MovieStabilizer_Point* points;  ///< Positions in the input image.
    nadrel_MovieStabilizer_Pixel* pixels;  ///< Positions in the output; nadrel_MovieStabilizer_getRenderingGrid only.
  };
};

/// A projective map, row-major: (x, y) goes to (m0 x + m1 y + m2, m3 x + m4 y + m5) / (m6 x + m7 y + m8).
using nadrel_MovieStabilizer_Matrix3x3 = double[9];

/// A matrix in the engine's own record.
struct nadrel_MovieStabilizer_Mvec {
  nadrel_MovieStabilizer_Matrix3x3 matrix;  ///< The map.
  double reserved[3];                       ///< Unused; zero.
};

/// The smoother's current correction, opaque. One engine can take it over from another.
struct nadrel_MovieStabilizer_InternalStatus {
  uint8_t bytes[1024];  ///< Only the engine reads them.
};

/// Describes a camera in the debug input log. The engine does not interpret it.
struct nadrel_MovieStabilizer_DeviceInfo {
  double values[5];  ///< Any figures the host wants logged.
  char name[32];     ///< Need not be terminated.
  int32_t id;        ///< The host's number for the camera.
};

/// Tuning of NADREL_MOVIE_STABILIZER_TYPE_TRIAL_ERROR. Frame counts here and below are for 30 frames per second.
struct nadrel_MovieStabilizer_TrialErrorParameter {
  double ramp_ratio;        ///< Share of the look-ahead that a change of speed takes.
  int32_t fit_period_x;     ///< Frames over which the intended horizontal motion is fitted.
  int32_t fit_period_y;     ///< The same, vertically.
  int32_t fit_period_roll;  ///< The same, for roll.
  double spare_0;           ///< No effect.
  double spare_1;           ///< No effect.
  double spare_2;           ///< No effect.
  int32_t max_lookahead;    ///< Frames.
  double roll_gain;         ///< Gain of the roll adjustment; takes effect at once.
};

/// Tuning of NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE.
struct nadrel_MovieStabilizer_MidRangeParameter {
  int32_t window_x;      ///< Frames of the horizontal mid-range.
  int32_t window_y;      ///< Frames of the vertical mid-range.
  int32_t window_roll;   ///< Frames of the roll mid-range.
  double coeff_x;        ///< How fast horizontal following grows with the drift.
  double coeff_y;        ///< The same, vertically.
  double coeff_roll;     ///< The same, for roll.
  double mid_gain_x;     ///< Share of the horizontal window's mid-range kept as velocity.
  double mid_gain_y;     ///< The same, vertically.
  double mid_gain_roll;  ///< The same, for roll.
};

/// Tuning of NADREL_MOVIE_STABILIZER_TYPE_EXPR, which is also the smoother that ultra zoom changes to. Motions and
/// distances are in units of the output's scale.
struct nadrel_MovieStabilizer_UltraZoomParameter {
  int32_t history_frames;  ///< Window of the still test.
  double still_th_enter;   ///< Motion below which a moving camera becomes still.
  double still_th_stay;    ///< Motion below which a still camera stays still.
  double barrier_scale;    ///< Unit of the drift at which the view starts to follow.
  double still_offset;     ///< Barrier offset aimed at while still.
  double still_power;      ///< Barrier power aimed at while still.
  double move_offset;      ///< Barrier offset aimed at while moving.
  double move_power;       ///< Barrier power aimed at while moving.
  double rate_to_still;    ///< Per-frame blend towards the still barrier.
  double rate_to_move;     ///< Per-frame blend towards the moving barrier.
  double coeff_averaging;  ///< Averaging weight of the horizontal and vertical results.
  double roll_gain;        ///< Roll result as a share of the roll drift.
};

/// Tuning of NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB: the tests that tell a fixed, a following and a shaking camera
/// apart, each state's barrier (near its centre the view stays locked; beyond it, the view follows with a gain that
/// grows as a power of the distance), and the per-frame blend towards it.
struct nadrel_MovieStabilizer_SuperStableParameter {
  int32_t is_fixed_num_frame;    ///< The fixed test looks at this many frames and one more.
  double is_fixed_th_low;        ///< Radians of motion below which the camera becomes fixed.
  double is_fixed_th_high;       ///< Radians of motion below which a fixed camera stays fixed.
  int32_t is_shaking_num_frame;  ///< The shake test looks at this many frames and one more.
  double is_shaking_th;          ///< Shake amplitude, as a fraction of the input's diagonal, that counts as shaking.
  double barrier_scale_z;        ///< No effect.
  double barrier_fix_scale;      ///< Distance unit of the fixed camera's barrier.
  double barrier_fix_offset;     ///< Offset of the fixed camera's barrier.
  double barrier_fix_power;      ///< Power of the fixed camera's barrier.
  double barrier_follow_scale;   ///< Distance unit of the following camera's barrier.
  double barrier_follow_offset;  ///< Offset of the following camera's barrier.
  double barrier_follow_power;   ///< Power of the following camera's barrier.
  double barrier_shake_scale;    ///< Distance unit of the shaking camera's barrier.
  double barrier_shake_offset;   ///< Offset of the shaking camera's barrier.
  double barrier_shake_power;    ///< Power of the shaking camera's barrier.
  double coeff_trans_to_fix;     ///< Per-frame blend towards the fixed barrier.
  double coeff_trans_to_follow;  ///< Per-frame blend towards the following barrier.
  double coeff_trans_to_shake;   ///< Per-frame blend towards the shaking barrier.
  double coeff_averaging;        ///< Averaging weight of the horizontal and vertical results.
  double coeff_stab_roll_fix;    ///< No effect.
  double zoom_ratio_ois_switch;  ///< No effect.
  double coeff_max_ois_switch;   ///< No effect.
  double coeff_min_ois_switch;   ///< No effect.
  double coeff_ois_trans_step;   ///< No effect.
};

/// The member in use is the one of the nadrel_MovieStabilizer_Type passed beside it.
union nadrel_MovieStabilizer_DeshakerParameter {
  nadrel_MovieStabilizer_SuperStableParameter superStable;  ///< NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB.
  nadrel_MovieStabilizer_TrialErrorParameter trialError;    ///< NADREL_MOVIE_STABILIZER_TYPE_TRIAL_ERROR.
  nadrel_MovieStabilizer_MidRangeParameter midRange;        ///< NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE.
  nadrel_MovieStabilizer_UltraZoomParameter expr;           ///< NADREL_MOVIE_STABILIZER_TYPE_EXPR.
};

/// Tuning of NADREL_MOVIE_STABILIZER_OPTION_BLUR_ALLEVIATION.
struct nadrel_MovieStabilizer_BlurAlleviatorParameter {
  double res_x;             ///< Horizontal blur that is tolerated, in pixels at zoom 1.
  double res_y;             ///< Vertical blur that is tolerated, in pixels at zoom 1.
  double coeff_horizontal;  ///< How strongly the view follows blur along the device's horizontal axis.
  double coeff_vertical;    ///< The same along its vertical axis.
};
