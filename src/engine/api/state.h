// Everything behind a nadrel_MovieStabilizer handle. It lies at the head of the caller's buffer.
#pragma once

#include <atomic>
#include <optional>

#include "engine/api/cameras.h"
#include "engine/api/input_log.h"
#include "engine/api/step_timers.h"
#include "engine/core/core.h"
#include "gpu/glextex_renderer.h"
#include "imageproc/image_proc.h"
#include "nadrel/movie_stabilizer.h"
#include "runtime/heap/env.h"
#include "runtime/math/rounding.h"
#include "runtime/thread/pel.h"

namespace nadrel {

/// The smoother's algorithm for each nadrel_MovieStabilizer_Type.
inline constexpr std::array<int32_t, 5> kAlgorithmOfType = {kDeshakerTrialError, kDeshakerMidRange, kDeshakerExpr,
                                                            kDeshakerSuperStable, kDeshakerRealTime};

/// What initialize was told.
struct EngineSetup {
  FrameSize input;
  FrameSize clip;
  int32_t format;
  uint32_t detectMode;
  uint32_t options;  ///< nadrel_MovieStabilizer_Option bits.
  uint32_t accuracy;

  bool has(nadrel_MovieStabilizer_Option option) const { return (options & option) != 0; }
  bool hasSeparateMatrices() const { return has(NADREL_MOVIE_STABILIZER_OPTION_SEPARATE_MATRIX); }
  bool isCopyMode() const { return detectMode == NADREL_MOVIE_STABILIZER_MODE_COPY; }
  bool isIdleMode() const { return detectMode == NADREL_MOVIE_STABILIZER_MODE_NONE; }
  /// Whether start initialises the core.
  bool stabilizes() const { return engineMode().has_value(); }
  bool usesSensors() const { return stabilizes() && detectMode != NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO; }

  /// The same choices in the core's terms. The mode is empty for a detect mode without a core, or an unknown one.
  std::optional<int32_t> engineMode() const;
  uint32_t coreOptions() const;
  int32_t accuracyLevel() const { return 7 - 3 * static_cast<int32_t>(accuracy); }
};

/// What the setters store, with its defaults.
struct EngineSettings {
  FrameSize output;
  int32_t stabilizeFormat;  ///< Of the images given to nadrel_MovieStabilizer_stabilize.
  int32_t delay = 1;
  int32_t sensorBuffering = 0;
  bool liteMode = false;
  double frameRate = kNominalFrameRate;
  int32_t algorithm = kDeshakerTrialError;
  uint32_t fixLevel = kDefaultFixLevel;
  uint32_t noMovementLevel = 0;
  std::optional<double> ultraZoomThreshold;
  std::optional<uint32_t> levelingOrientation;
  Point2d faceStrength = {0.5, 0.5};
  bool gridZoom = false;
  bool cropZoom = true;
  FrameSize gridCell = {0, 0};
  uint32_t computeResources = 0;
  SensorAxes imuAxes = SensorAxes::ofImu(NADREL_MOVIE_STABILIZER_IMU_YXZ | NADREL_MOVIE_STABILIZER_IMU_NEGATE_X |
                                         NADREL_MOVIE_STABILIZER_IMU_NEGATE_Y | NADREL_MOVIE_STABILIZER_IMU_NEGATE_Z);
  uint32_t imageTimestampType = 1;
  double lensTransitionMargin = 0.3;
};

/// The arguments of nadrel_MovieStabilizer_setSATMatrix.
struct SatRecord {
  Point2d origin;
  FrameSize definedSize;
  Matrix3 matrix;
};

/// What the caller says about the coming frame. The optional parts hold for one frame, the rest until set again.
struct FrameMetadata {
  int64_t scanTimestamp = 0;
  int64_t exposureTime = 0;
  double preZoom = 1.0;
  double totalZoom = 1.0;
  float focusDistance = 0;
  float focalLength = 0;
  nadrel_MovieStabilizer_Rect aeRegion = {}, afRegion = {}, awbRegion = {};
  std::optional<nadrel_MovieStabilizer_Rect> face;
  std::optional<SatRecord> sat;
  std::optional<nadrel_MovieStabilizer_Rect> preAppliedCrop;
  bool validInputRectGiven = false;
};

/// One of the engine's copies of a caller's frame.
struct FrameCopy {
  static constexpr int32_t kNoFrame = -1;

  nad_Image image;
  int32_t frame = kNoFrame;  ///< The frame whose turn this copy is, whether it holds it or not.
  bool holdsFrame;           ///< False when the frame found no room.
};

/// The images of the frame in hand.
struct FrameImages {
  nad_Image callerCurrent;  ///< Views of the caller's memory; empty when not given.
  nad_Image callerDelayed;
  nad_Image destination;
  bool hasDestination;  ///< On the GPU path there is one although its view is empty.

  const nad_Image* current;  ///< The caller's images, or the engine's copies of them.
  const nad_Image* delayed;

  /// The engine's copies of the frames that came without a delayed frame, which stand in for it: frame n, counted in
  /// steps since start, goes to copies[n mod (delay + 1)]. Their pixels come from the heap when first needed and go
  /// back as soon as a call brings the delayed frame.
  std::array<FrameCopy, kMaxDelay + 1> copies;
  uint64_t copyRoom;    ///< The bytes that the copies may take: those set aside for them in the buffer.
  uint64_t copyBytes;   ///< The bytes that they take.
  nad_Result withheld;  ///< Why this frame call renders nothing although it has a destination; NADREL_OK when it does.

  EGLImageKHR eglDestination;
  EGLImageKHR eglCurrent;
  EGLImageKHR eglDelayed;
  const void* previousGraphicBuffer;  ///< Only ever compared.
};

/// Sensor threads fill one bank while the frame step empties the other.
struct SensorBanks {
  std::array<nadrel_MovieStabilizer_SensorBank, 2> banks;
  int32_t writeBank;
  nad_Lock lock;  ///< Guards writeBank and that bank.
};

/// Who renders. An engine keeps to the family it was first called with.
enum class CallFamily : int32_t { kNone, kProcess, kStabilize };

struct nadrel_MovieStabilizer_State {
  nad_Env env;                                        ///< The heap over the rest of the caller's buffer.
  nad_Result (*step)(nadrel_MovieStabilizer_State&);  ///< The work of one frame, chosen by start.
  nad_MovieStab6 core;
  nad_Pel pool;
  nad_ImageProc2 imageProc;
  nad_GlextexRenderer gpu;
  bool gpuAvailable;

  EngineSetup setup;
  EngineSettings settings;
  CameraSet cameras;
  SensorBanks sensors;
  FrameMetadata frame;
  FrameImages images;

  /// Lite mode renders along one grid while the other is computed. `nextGrid` is the one the next frame computes.
  std::array<nad_Renderer2_Params, 2> gridPair;
  int32_t nextGrid;

  bool started;
  CallFamily family;
  bool ultraZoomEngaged;
  int32_t processedFrames;          ///< Frame steps that succeeded.
  std::atomic<int32_t> frameIndex;  ///< Frame calls, failed ones included. Sensor threads read it for the log.
  std::optional<nad_Mvec8Real> stabilizationMatrix;  ///< With separate matrices: this frame's, once asked for.
  /// Each frame's pre-zoom, lens zoom included, over its total zoom, by the frame's number in the core: the share of
  /// the output that the caller shows once the frame comes out, the delay's frames later.
  std::array<double, kMaxDelay + 2> zoomShares;

  StepTimers timers;
  bool frameNotTimed;  ///< Frames that fill the delay, and repeated ones, would distort the averages.
  InputLog inputLog;

  bool rendersOnGpu() const { return settings.computeResources & NADREL_MOVIE_STABILIZER_COMPUTE_RESOURCE_TYPE_GPU; }
  /// Whether the core has its frame records and its grid.
  bool coreIsRunning() const { return started && setup.stabilizes(); }
  /// The grid that was computed last.
  const nad_Renderer2_Params& currentGrid() const { return settings.liteMode ? gridPair[1 - nextGrid] : core.ownGrid; }
  /// Where zoomShares keeps the share of a frame.
  double& zoomShareOf(int64_t coreFrame) { return zoomShares[floorMod(coreFrame, int64_t{std::ssize(zoomShares)})]; }
  double zoomShareOf(int64_t coreFrame) const {
    return zoomShares[floorMod(coreFrame, int64_t{std::ssize(zoomShares)})];
  }
};

using EngineState = nadrel_MovieStabilizer_State;

/// The bytes at the head of the caller's buffer that are set aside for the state.
inline constexpr int32_t kEngineStateSize = 206'576;
static_assert(sizeof(EngineState) <= kEngineStateSize);

/// Whether initialize accepts the pixel format.
bool isEngineInputFormat(int32_t format);

/// The current camera's focal length over the widest one's.
NAD_NODISCARD nad_Result currentLensZoom(const EngineState& state, double& zoom);

/// Levels the picture for a device held at `orientation` quarter turns, 0 to 3.
NAD_NODISCARD nad_Result applyLevelingOrientation(EngineState& state, uint32_t orientation);

}  // namespace nadrel
