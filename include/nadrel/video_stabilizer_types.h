/// \file
/// Constants and records of the host API (video_stabilizer.h). Times are nanoseconds on one clock that frames and
/// sensors share; positions are pixels from the top-left pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nadrel/image_data.h"
#include "nadrel/movie_stabilizer_types.h"
#include "nadrel/result.h"

/// -1: a failure of the host wrapper that has no code of its own, such as a calibration file that cannot be loaded.
inline constexpr nad_Result NADREL_VIDEO_STABILIZER_ERROR = 0xFFFFFFFF;

/// Who warps the frames.
enum nadrel_VideoStabilizer_Mode : int32_t {
  NADREL_VIDEO_STABILIZER_MODE_CPU = 0,   ///< The CPU, from and into images in memory. 8-bit formats only.
  NADREL_VIDEO_STABILIZER_MODE_GPU = 1,   ///< The GPU, from and into graphic buffers.
  NADREL_VIDEO_STABILIZER_MODE_GRID = 2,  ///< The host, along the grid that it reads from the context.
  NADREL_VIDEO_STABILIZER_MODE_NUM = 3,   ///< The number of modes; not a mode.
};

/// Option bits. They are for hosts with sensors; leave them clear without. ULTRA_ZOOM switches off all the others but
/// SEPARATE_MATRIX.
enum nadrel_VideoStabilizer_Option : uint32_t {
  NADREL_VIDEO_STABILIZER_OPTION_SECOND_MATCHER = 0x1,  ///< Runs a second image matcher.
  /// Keeps the horizon level; needs the accelerometer. Only the smoothers of GPU mode and of the FACE option level
  /// (TrialError, and MidRange without a delay): under SuperStable, the smoother of the other modes with sensors, it
  /// has no effect.
  NADREL_VIDEO_STABILIZER_OPTION_LEVELING = 0x2,
  NADREL_VIDEO_STABILIZER_OPTION_FACE = 0x4,                 ///< Holds the picture's centre while there are faces.
  NADREL_VIDEO_STABILIZER_OPTION_ULTRA_ZOOM = 0x8,           ///< Also matches images, from `ultrazoom_thd` on.
  NADREL_VIDEO_STABILIZER_OPTION_RECOMMEND_EXPOSURE = 0x10,  ///< Measures blur to recommend an exposure time.
  /// The grid only undistorts, and a matrix stabilises: grid mode only, else init answers NADREL_ERROR_UNSUPPORTED.
  NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX = 0x20,
  NADREL_VIDEO_STABILIZER_OPTION_BLUR_ALLEVIATOR = 0x40,  ///< Follows the camera more where frames are blurred.
};

/// The `type` that acquire_sensor_data is called with.
enum nadrel_VideoStabilizer_SensorType : int32_t {
  NADREL_VIDEO_STABILIZER_SENSOR_TYPE_GYRO = 0,   ///< Rates in rad/s.
  NADREL_VIDEO_STABILIZER_SENSOR_TYPE_ACCEL = 1,  ///< Accelerations in m/s^2.
  NADREL_VIDEO_STABILIZER_SENSOR_TYPE_HALL = 2,   ///< The optical stabiliser's position; has a callback of its own.
};

/// What NadrelVideoStabilizer_setSensorMode takes.
enum nadrel_VideoStabilizer_SensorMode : int32_t {
  NADREL_VIDEO_STABILIZER_SENSOR_MODE_NORMAL = 0,  ///< Hall samples and the pre-zoom are converted by the calibration.
  /// Hall samples and the pre-zoom ratio reach the engine unconverted.
  NADREL_VIDEO_STABILIZER_SENSOR_MODE_DEBUG = 1,
  NADREL_VIDEO_STABILIZER_SENSOR_MODE_NUM = 2,  ///< The number of modes; not a mode.
};

/// Slots of `which_lens`. init registers at most three lenses, and answers NADREL_ERROR_PARAM for a `lens_num` of 4 or
/// more.
inline constexpr int32_t NADREL_VIDEO_STABILIZER_MAX_LENSES = 4;
/// Face rectangles of the metadata; a larger `face_num` counts as 3.
inline constexpr int32_t NADREL_VIDEO_STABILIZER_MAX_FACES = 3;
/// Samples that one call of a sample callback can give.
inline constexpr int32_t NADREL_VIDEO_STABILIZER_MAX_SAMPLES = 128;
/// The longest look-ahead, in frames.
inline constexpr int32_t NADREL_VIDEO_STABILIZER_MAX_DELAY = 64;
/// The longest look-ahead in grid mode with NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX, in frames.
inline constexpr int32_t NADREL_VIDEO_STABILIZER_MAX_DELAY_SEPARATE_MATRIX = 128;

/// A rectangle of four int32_t, in pixels from the top-left pixel of its image: `sx` the left column, `sy` the top
/// row, `ex` the column after the right edge, `ey` the row below the bottom edge. A 1728 x 972 clip whose top-left
/// pixel is (96, 54) is {96, 54, 1824, 1026}.
using nadrel_VideoStabilizer_Rect = nadrel_MovieStabilizer_Rect;

/// A position of two doubles, `x` rightwards and `y` downwards, in pixels (with fractions) from the top-left pixel.
using nadrel_VideoStabilizer_Point = nadrel_MovieStabilizer_Point;

/// The stabiliser's current correction: 1024 opaque bytes, as NadrelVideoStabilizer_getMotionData reads them.
using nadrel_VideoStabilizer_MotionData = nadrel_MovieStabilizer_InternalStatus;

/// A projective map, row-major: (x, y) goes to (m0 x + m1 y + m2, m3 x + m4 y + m5) / (m6 x + m7 y + m8).
struct nadrel_VideoStabilizer_Matrix3x3 {
  double m[9];  ///< m0 to m8.
};

/// The warp of one frame. The nodes are spread over the clip, whatever the output size, with the corner nodes on its
/// corners: (0, 0) and (clip_width, clip_height), not one pixel short of them. Each holds the position in the source,
/// in source pixels, that the output shows there. docs/integration.md says where the other nodes lie. With
/// NADREL_VIDEO_STABILIZER_OPTION_SEPARATE_MATRIX the grid spans the source instead.
struct nadrel_VideoStabilizer_RenderGrid {
  int32_t x_grid_num;                   ///< Nodes in a row.
  int32_t y_grid_num;                   ///< Rows of nodes.
  nadrel_VideoStabilizer_Point* nodes;  ///< Row by row, in an array that the host owns.
};

// ---- Initialisation -------------------------------------------------------------------------------------------------

/// What NadrelVideoStabilizer_init needs to know of the camera and of the host.
struct _nadrel_VideoStabilizer_InitParams_tag {
  int32_t mode;     ///< A nadrel_VideoStabilizer_Mode.
  uint32_t option;  ///< Bits of nadrel_VideoStabilizer_Option.
  int32_t width;    ///< Of the sources, in pixels.
  int32_t height;   ///< Of the sources, in rows.
  /// YUV420_SEMIPLANAR, YVU420_SEMIPLANAR, YUV420_PLANAR, YUV422_PLANAR, YUV10B420_SEMIPLANAR, YVU10B420_SEMIPLANAR or
  /// QCOM_UBWCTP10.
  _nadrel_ImageFormat format;
  /// How much of the source the output shows, in pixels. The margin that is left is the room that stabilisation has.
  int32_t clip_width;
  int32_t clip_height;  ///< The same, vertically.
  /// Of the destinations, in pixels: the clip is scaled to this. At least 1 by 1; grid mode lays its grid over the
  /// clip.
  int32_t output_width;
  int32_t output_height;  ///< The same, vertically.
  /// Frames of look-ahead, 0 to NADREL_VIDEO_STABILIZER_MAX_DELAY, or to
  /// NADREL_VIDEO_STABILIZER_MAX_DELAY_SEPARATE_MATRIX in grid mode with separate matrices.
  int32_t delay_num;
  int32_t use_async;  ///< 0 for the sync channel, anything else for the offline channel.
  int32_t lens_num;   ///< Entries of `which_lens` in use, 0 to 3.
  int32_t which_lens[NADREL_VIDEO_STABILIZER_MAX_LENSES];  ///< Ids, as in the calibration file's `lens_type`.
  const char* calibration_file;                            ///< Needed even when `lens_num` is 0.
  double ultrazoom_thd;                                    ///< The total zoom at which ULTRA_ZOOM sets in.
  double frame_rate;                                       ///< Nominal, in frames per second; finite and above 0.
  /// Threads that work on a frame and the CPUs that they may run on. Used only when both are positive and there is a
  /// delay; otherwise there is one thread per processor.
  int32_t num_cores;
  int32_t affinity_mask;  ///< Bit n lets a thread run on processor n.
};
/// The name that hosts use.
using nadrel_VideoStabilizer_InitParams = _nadrel_VideoStabilizer_InitParams_tag;

/// A lens's image sensor. It is only logged.
struct _nadrel_VideoStabilizer_LensParams_tag {
  int32_t lens_type;                 ///< The lens's id, as in `which_lens`.
  double physical_size_w;            ///< The sensor's width, as the camera reports it.
  double physical_size_h;            ///< Its height, as the camera reports it.
  int32_t piexel_array_size_w;       ///< Pixels across the whole sensor.
  int32_t piexel_array_size_h;       ///< Rows of the whole sensor.
  int32_t active_array_size_w;       ///< Pixels across the part that is read.
  int32_t active_array_size_h;       ///< Rows of the part that is read.
  int32_t sensor_exposed_region[4];  ///< The region that is exposed, as the camera reports it.
};
/// The name that hosts use.
using nadrel_VideoStabilizer_LensParams = _nadrel_VideoStabilizer_LensParams_tag;

// ---- Callbacks ------------------------------------------------------------------------------------------------------

/// Gyroscope or accelerometer samples along the sensor's own axes, oldest first. The block arrives zeroed. A sample
/// that is not newer than the last one taken is skipped, so the host need not remember what it has given.
struct nadrel_VideoStabilizer_SensorSamples {
  double x_data[NADREL_VIDEO_STABILIZER_MAX_SAMPLES];  ///< Along the sensor's x; rad/s for GYRO.
  double y_data[NADREL_VIDEO_STABILIZER_MAX_SAMPLES];  ///< Along its y.
  double z_data[NADREL_VIDEO_STABILIZER_MAX_SAMPLES];  ///< Along its z.
  int64_t time[NADREL_VIDEO_STABILIZER_MAX_SAMPLES];   ///< When each sample was taken, in nanoseconds.
  int32_t num;                                         ///< Samples given, up to NADREL_VIDEO_STABILIZER_MAX_SAMPLES.
};

/// The same for an optical stabiliser. Times the calibration's coefficients, the values are pixels in OIS mode 0 and
/// degrees in modes 1 and 2. In mode 3 they are pixels as they stand.
struct nadrel_VideoStabilizer_HallSamples {
  double x_data[NADREL_VIDEO_STABILIZER_MAX_SAMPLES];  ///< The stabiliser's x.
  double y_data[NADREL_VIDEO_STABILIZER_MAX_SAMPLES];  ///< Its y.
  int64_t time[NADREL_VIDEO_STABILIZER_MAX_SAMPLES];   ///< When each sample was taken, in nanoseconds.
  int32_t num;                                         ///< Samples given, up to NADREL_VIDEO_STABILIZER_MAX_SAMPLES.
};

/// The sample callbacks run inside process on the sync channel, and on the background thread of the offline channel.
/// Each asks for the samples from `start` to `end`, which lies 20 ms past the frame's readout: give those that exist.
struct _nadrel_VideoStabilizer_Callback_Handler {
  /// Gives a frame back, on a thread of its own. Needed by the offline channel, unused by the sync channel.
  void (*handle_result_data)(void* context, void* user);

  /// `type` is GYRO or ACCEL. When this is null, motion is measured from the images alone.
  void (*acquire_sensor_data)(int32_t type, int64_t start, int64_t end, nadrel_VideoStabilizer_SensorSamples* samples,
                              void* user);

  /// For a lens whose calibration has an OIS mode. May be null.
  void (*acquire_hall_data)(int32_t lensId, int64_t start, int64_t end, nadrel_VideoStabilizer_HallSamples* samples,
                            void* user);
};
/// The name that hosts use.
using nadrel_VideoStabilizer_CallbackHandler = _nadrel_VideoStabilizer_Callback_Handler;

// ---- Per frame ------------------------------------------------------------------------------------------------------

/// What NadrelVideoStabilizer_process needs to know of a frame.
struct _nadrel_VideoStabilizer_Metadata {
  int32_t lens_id;    ///< One of `which_lens`.
  int64_t exp_time;   ///< Exposure time in nanoseconds.
  double frame_rate;  ///< Frames per second, as the camera runs now. A rate that is not finite and above 0 is ignored.
  /// When the top row's exposure began or, for a lens calibrated with `use_eos`, when the bottom row's ended.
  int64_t timestamp;
  int64_t reserved1;        ///< Not read.
  double pre_zoom_ratio;    ///< The zoom already applied to the source by cropping this lens's picture; 1 or more.
  double total_zoom_ratio;  ///< The zoom that the viewer is to see, relative to the widest lens; 1 or more.
  int64_t reserved2;        ///< Not read.
  /// With e and d these two, both positive, the pre-zoom is multiplied by 1000 d / (1000 d - e). 0 for no correction.
  float ratio_exposure;
  float ratio_frame_duration;  ///< d, of the ratio above.
  int32_t face_num;            ///< Faces in `face_rect`; at most three are used.
  nadrel_VideoStabilizer_Rect face_rect[NADREL_VIDEO_STABILIZER_MAX_FACES];  ///< In pixels of the source.
};
/// The name that hosts use.
using nadrel_VideoStabilizer_Metadata = _nadrel_VideoStabilizer_Metadata;

// ---- Settings -------------------------------------------------------------------------------------------------------

/// Settings that may change while frames flow.
struct _nadrel_VideoStabilizer_RuntimeParams_tag {
  int32_t fix_level;        ///< How firmly the view is held, 0 to 7; 2 by default.
  int32_t no_movement_thd;  ///< How much motion still counts as a camera at rest, 0 (none, the default) to 7.
};
/// The name that hosts use.
using nadrel_VideoStabilizer_RuntimeParams = _nadrel_VideoStabilizer_RuntimeParams_tag;

/// Tuning of the blur alleviation, which lets the view follow the camera more where frames are blurred.
struct nadrel_VideoStabilizer_BlurAlleviatorParams {
  double res_x;             ///< Horizontal blur that is tolerated, in pixels at zoom 1; 4 by default.
  double res_y;             ///< Vertical blur that is tolerated, in pixels at zoom 1; 4 by default.
  double coeff_horizontal;  ///< How strongly the view follows horizontal blur; 0.5 by default.
  double coeff_vertical;    ///< How strongly the view follows vertical blur; 1 by default.
};

/// Tuning of the preview smoother (MidRange), in the order of nadrel_MovieStabilizer_MidRangeParameter.
struct nadrel_VideoStabilizer_PreviewParams {
  int32_t int_param[3];  ///< Windows in frames: horizontal, vertical, roll; 18, 18, 24 by default.
  double real_param[6];  ///< Growth of following with the drift, then the mid-range gains: x, y, roll each.
};

/// Tuning of the recording smoother (TrialError), in the order of nadrel_MovieStabilizer_TrialErrorParameter.
struct nadrel_VideoStabilizer_VideoParams {
  double trans_duration;  ///< Share of the look-ahead that a change of speed takes.
  int32_t init_period_x;  ///< Frames over which the intended horizontal motion is fitted.
  int32_t init_period_y;  ///< The same, vertically.
  int32_t init_period_z;  ///< The same, for roll.
  double avr_ratio_x;     ///< No effect.
  double avr_ratio_y;     ///< No effect.
  double avr_ratio_z;     ///< No effect.
  int32_t prediction;     ///< The longest look-ahead, in frames.
  double coeff_z;         ///< Gain of the roll adjustment.
};

/// Tuning of the smoother of ultra zoom (SuperStable), in the order of nadrel_MovieStabilizer_SuperStableParameter.
struct nadrel_VideoStabilizer_SuperParams {
  int32_t int_param0;      ///< The fixed test's window, in frames.
  double real_param0[2];   ///< The fixed test's thresholds: to become fixed, to stay fixed.
  int32_t int_param1;      ///< The shake test's window, in frames.
  double real_param1[16];  ///< The shake threshold, then the fields from barrier_scale_z to coeff_stab_roll_fix.
};

// ---- The layouts that built hosts rely on ---------------------------------------------------------------------------

static_assert(sizeof(nadrel_VideoStabilizer_Rect) == 16 && sizeof(nadrel_VideoStabilizer_Point) == 16);
static_assert(sizeof(nadrel_VideoStabilizer_MotionData) == 1024 && sizeof(nadrel_VideoStabilizer_Matrix3x3) == 72);
static_assert(sizeof(nadrel_VideoStabilizer_RenderGrid) == 16 &&
              offsetof(nadrel_VideoStabilizer_RenderGrid, nodes) == 8);
static_assert(sizeof(nadrel_VideoStabilizer_InitParams) == 96 &&
              offsetof(nadrel_VideoStabilizer_InitParams, format) == 16 &&
              offsetof(nadrel_VideoStabilizer_InitParams, which_lens) == 48 &&
              offsetof(nadrel_VideoStabilizer_InitParams, calibration_file) == 64 &&
              offsetof(nadrel_VideoStabilizer_InitParams, num_cores) == 88);
static_assert(sizeof(nadrel_VideoStabilizer_LensParams) == 56 &&
              offsetof(nadrel_VideoStabilizer_LensParams, sensor_exposed_region) == 40);
static_assert(sizeof(nadrel_VideoStabilizer_SensorSamples) == 4104 &&
              offsetof(nadrel_VideoStabilizer_SensorSamples, time) == 3072 &&
              offsetof(nadrel_VideoStabilizer_SensorSamples, num) == 4096);
static_assert(sizeof(nadrel_VideoStabilizer_HallSamples) == 3080 &&
              offsetof(nadrel_VideoStabilizer_HallSamples, time) == 2048 &&
              offsetof(nadrel_VideoStabilizer_HallSamples, num) == 3072);
static_assert(sizeof(nadrel_VideoStabilizer_Metadata) == 128 &&
              offsetof(nadrel_VideoStabilizer_Metadata, timestamp) == 24 &&
              offsetof(nadrel_VideoStabilizer_Metadata, pre_zoom_ratio) == 40 &&
              offsetof(nadrel_VideoStabilizer_Metadata, ratio_exposure) == 64 &&
              offsetof(nadrel_VideoStabilizer_Metadata, face_rect) == 76);
static_assert(sizeof(nadrel_VideoStabilizer_CallbackHandler) == 24);
static_assert(sizeof(nadrel_VideoStabilizer_RuntimeParams) == 8);
static_assert(sizeof(nadrel_VideoStabilizer_BlurAlleviatorParams) == 32);
static_assert(sizeof(nadrel_VideoStabilizer_PreviewParams) == 64 &&
              offsetof(nadrel_VideoStabilizer_PreviewParams, real_param) == 16);
static_assert(sizeof(nadrel_VideoStabilizer_VideoParams) == 64 &&
              offsetof(nadrel_VideoStabilizer_VideoParams, avr_ratio_x) == 24 &&
              offsetof(nadrel_VideoStabilizer_VideoParams, prediction) == 48);
static_assert(sizeof(nadrel_VideoStabilizer_SuperParams) == 160 &&
              offsetof(nadrel_VideoStabilizer_SuperParams, int_param1) == 24 &&
              offsetof(nadrel_VideoStabilizer_SuperParams, real_param1) == 32);
