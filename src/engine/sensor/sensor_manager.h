// The store of gyroscope, accelerometer and hall samples, and the camera motion that follows from them.
//
// Times are in nanoseconds, angular rates in radians per second and accelerations in metres per second squared, all on
// the camera's axes. Homographies are in pixels from the image centre, and map a point of the earlier picture to the
// later one.
#pragma once

#include <array>

#include "engine/sensor/held_samples.h"
#include "engine/sensor/lost_samples.h"
#include "engine/sensor/row_motion.h"
#include "engine/sensor/sample_ring.h"
#include "motion/quaternion.h"
#include "runtime/thread/lock.h"
#include "runtime/thread/pel.h"
#include "runtime/time_units.h"

namespace nadrel {

/// The bits of the failure word. Work goes on in either case, with a repaired or a default value.
enum SensorFailure : uint32_t {
  kSensorFailureTiming = 1,         ///< A sample or frame out of order, or no sample at a time that was needed.
  kSensorFailureCacheOverflow = 2,  ///< Over 63 gyroscope samples between a frame's exposure centre and an end of it.
};

/// What the samples (x, y, z) of an optical image stabiliser's hall sensor measure.
enum OisMode : uint32_t {
  kOisLensShift = 0,   ///< The picture's shift in pixels.
  kOisRotation = 1,    ///< The picture's shift as angles in radians.
  kOisSensorTilt = 2,  ///< The tilt of a mirror in the light path, in radians.
  kOisRoll = 3,        ///< The image sensor's shift in pixels and, in z, its roll in radians.
};

inline constexpr int32_t kMaxHallSensors = 4;

/// For a slot of nad_RvSensorManager_integrateGyroscope that is to be searched for.
inline constexpr int32_t kSlotNotGiven = 0x40000000;

/// What is kept of each processed frame.
struct nad_RvSensorManager_FrameTiming {
  int64_t exposureCenter;
  int32_t newestGyroscopeSlot;  ///< When the frame was processed.
  uint32_t lensSwitch;
};

/// The rotations between one frame's exposure centre and the gyroscope samples of its readout. With them, a row's
/// motion takes one step of integration.
struct IntegrationCache {
  static constexpr int32_t kCapacity = 64;
  static constexpr int32_t kNoFrame = -1;

  std::array<nad_Quaternion, kCapacity> forward;   ///< From the centre to the sample at centerSlot - 1 + n.
  std::array<nad_Quaternion, kCapacity> backward;  ///< From the sample at centerSlot - n to the centre.
  int32_t forwardCount;
  int32_t backwardCount;
  int32_t centerSlot;  ///< The first sample after the exposure centre.
  int32_t frame;       ///< Whose the entries are, counted back from the newest. Atomic; it publishes them.
};

struct GyroscopeRecord {
  SampleRing ring;
  int64_t timestampOffset;
  uint32_t hasFrameData;  ///< Samples lay between the two newest exposure centres.
  int64_t sampleCount;
  SampleContest contest;  ///< Samples that contradict the newest kept ones.
};

struct AccelerometerRecord {
  SampleRing ring;
  int64_t timestampOffset;
  Vector3 gravity;
  uint32_t hasData;
  uint32_t valueFound;  ///< By the last look-up.
  int64_t sampleCount;
  uint32_t gravityUninitialized;
};

struct HallSensorRecord {
  SampleRing ring;
  int64_t timestampOffset;
  uint32_t oisMode;  ///< An OisMode.
  uint32_t sensorPosition;
  nad_Mvec8Real positionMatrix;  ///< The reflection by the mirror at rest.
  uint32_t hasData;
  uint32_t valueFound;  ///< By the last look-up. Atomic.
  int64_t sampleCount;
};

/// Use: construct, the setters, init; per frame the samples, process, then the queries; destruct. Samples, process and
/// row queries answer NADREL_ERROR_STATE before init. Serves one thread at a time, except that row queries about one
/// frame may run side by side.
struct nad_RvSensorManager {
  static constexpr int32_t kFrameHistory = 128;

  nad_Heap2* heap;
  nad_Pel* pool;
  uint32_t width;
  uint32_t height;
  nad_Lock cacheLock;
  nad_Quaternion frameRotation;  ///< From the previous exposure centre to the newest.
  IntegrationCache cache;
  double frameRate;
  double focalLength;
  int64_t rollingShutterSkew;
  int64_t exposureTime;
  int64_t frameInterval;    ///< Between the two newest exposure centres; 0 until there are two.
  uint32_t failureBits;     ///< Of SensorFailure, since the last process or change of the cached frame. Atomic.
  uint32_t dataEnded;       ///< An integration other than a row's own, above all the cache's, ran out of samples,
                            ///< so no row gets motion. Rows only read it. Atomic.
  uint32_t sampleFailures;  ///< The failure bits that were set by samples added since the last process.
  LostSamples lostSamples;  ///< That never arrived, as long as a frame to come may need them.
  int64_t frameCount;
  int64_t stampedCenter;  ///< The newest frame's exposure centre as its stamp put it, kept later or not.
  int32_t refusedStamps;  ///< Frames in a row whose centres lay before the last one kept, each after the one before.
  nad_Mvec8Real initialOrientation;  ///< From the pose that the camera was held around to the first frame's.
  double rowTimeWeight;              ///< Set by the owner: from 0, rows at their own times, to 1, all at the centre.
  uint32_t lensSwitch;               ///< Set by the owner before process: all rows get the centre's hall value.
  Ring<nad_RvSensorManager_FrameTiming> frames;
  int64_t imageTimestampOffset;
  GyroscopeRecord gyroscope;
  AccelerometerRecord accelerometer;
  std::array<HallSensorRecord, kMaxHallSensors> hallSensors;
  int32_t hallId;
  int32_t hallCount;

  HallSensorRecord& currentHall() { return hallSensors[hallId]; }
  const HallSensorRecord& currentHall() const { return hallSensors[hallId]; }
};

// Life.

/// Heap bytes that init takes at most.
NAD_EXPORT uint32_t nad_RvSensorManager_getBufferSize();
/// Starts at 30 frames per second with hall sensor 0 selected.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_RvSensorManager(nad_RvSensorManager* manager, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_RvSensorManager(nad_RvSensorManager* manager);
/// Forgets all samples and frames, and makes room for the hall sensors selected so far. May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_init(nad_RvSensorManager* manager, uint32_t width,
                                                             uint32_t height);

// Settings.

/// The focal length in pixels at which `width` pixels span `viewAngle` degrees.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_calcFocalLength(double* focalLength, double viewAngle,
                                                                        double width);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_setPel(nad_RvSensorManager* manager, nad_Pel* pool);
/// In pixels.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_setFocalLength(nad_RvSensorManager* manager,
                                                                       double focalLength);
/// The time that the readout of a whole frame takes.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_setRollingShutterSkew(nad_RvSensorManager* manager,
                                                                              int64_t skew);
/// The exposure centre takes no longer exposure than a frame lasts at the frame rate.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_setExposureTime(nad_RvSensorManager* manager,
                                                                        int64_t exposureTime);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_setFrameRate(nad_RvSensorManager* manager,
                                                                     double framesPerSecond);

/// Added to the times given from now on, to bring them onto one clock.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_setImageTimestampOffset(nad_RvSensorManager* manager,
                                                                                int64_t offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_setGyroscopeTimestampOffset(nad_RvSensorManager* manager,
                                                                                    int64_t offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_setAccelerometerTimestampOffset(nad_RvSensorManager* manager,
                                                                                        int64_t offset);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_setHallSensorTimestampOffset(nad_RvSensorManager* manager,
                                                                                     int64_t offset);
///@}

/// Selects the hall sensor that settings, samples and queries refer to. NADREL_ERROR_PARAM outside 0 to 3. Only those
/// up to the highest id selected before init can take samples.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_setHallSensorId(nad_RvSensorManager* manager, int32_t id);
/// An OisMode. With any other value, rows have no motion once hall samples arrive.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_setOisMode(nad_RvSensorManager* manager, uint32_t mode);
/// Where the mirror of kOisSensorTilt folds the light to: 0 and 1 along the y axis, 2 and 3 along x. Read by init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_setSensorPosition(nad_RvSensorManager* manager,
                                                                          uint32_t position);

// Input. A sample that is not later than the one before it sets kSensorFailureTiming. The accelerometer and the hall
// sensors keep it.

/// A sample stamped before the newest kept one is held apart, and the samples after it decide: three that continue
/// the held ones before the newest kept one show the kept ones stamped after them to be from the future, which go; two
/// after the newest kept one show the held ones to be late or stale. Two or more of those take their place among the
/// kept ones while nothing has read the ones after them, as a block handed newest first does; a single one, which
/// cannot be told from a stale sample, goes and counts as lost, and so does any that contradicts both sides. A frame
/// processed while the question is open takes the held ones in their place if it can, and otherwise reports
/// kSensorFailureTiming when its motion reaches them. Integration never reads the newest sample, so two must lie beyond
/// the last time that will be asked for.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_addGyroscopeData(nad_RvSensorManager* manager, double x,
                                                                         double y, double z, int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_addAccelerometerData(nad_RvSensorManager* manager, double x,
                                                                             double y, double z, int64_t time);
/// For the selected sensor; NADREL_ERROR_STATE if init made no room for it.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_addHallSensorData(nad_RvSensorManager* manager, double x,
                                                                          double y, int64_t time);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_addHallSensorData3(nad_RvSensorManager* manager, double x,
                                                                           double y, double z, int64_t time);
///@}

/// The sensor whose timestamp offset a time given to the manager takes.
enum class SampleSource { kGyroscope, kAccelerometer, kSelectedHall };

/// Samples of `source`, taken at the times given, that were lost before they reached the manager: the frame processed
/// next reports kSensorFailureTiming, and so does every later one from whose previous exposure centre to the end of
/// whose exposure one was taken, on the clock that the offsets bring the times to.
void reportLostSamples(nad_RvSensorManager& manager, SampleSource source, const LostSamples& lost);

/// Clears the failure word, then measures the rotation up to the frame whose first row began its exposure at
/// `timestamp`, and updates the estimate of gravity. A frame whose exposure centre is not later than the last one's is
/// put 1 ns after it and reports kSensorFailureTiming, unless it is the third in a row of such frames whose own centres
/// rise: the one frame that they lie before had the wrong stamp, and the centres follow the stamps again from here.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_process(nad_RvSensorManager* manager, int64_t timestamp);

// Queries.

/// The motion between the two newest exposure centres; the identity when no gyroscope sample lay between them.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_getRotation(const nad_RvSensorManager* manager,
                                                                    nad_Mvec8Real* rotation);
/// The same map as `centered`, in pixels from the top left.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_convertFromRotationToMvec8Real(
    const nad_RvSensorManager* manager, nad_Mvec8Real* result, const nad_Mvec8Real* centered);
/// Minus the estimate of gravity.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_getReferenceVector(const nad_RvSensorManager* manager,
                                                                           double vector[3]);

/// Where the row read out `rowOffset` after the exposure centre of `frame` shows a point of that centre's picture:
/// `rotation` acts first, then `ois`, then the shift, which is written only if both its pointers are given. Frames
/// count back from the newest, which is 0; NADREL_ERROR_PARAM outside 0 to 127.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_calcMotionFromCenter(nad_RvSensorManager* manager,
                                                                             int64_t rowOffset, int32_t frame,
                                                                             nad_Mvec8Real* rotation,
                                                                             nad_Mvec8Real* ois, double* shiftX,
                                                                             double* shiftY);
/// The same for several rows, which is faster.
NAD_NODISCARD nad_Result findRowMotions(nad_RvSensorManager& manager, int32_t frame, RowQueries rows);
/// Undoes what the optical stabiliser did at the newest exposure centre, with its shift divided by `scale`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_getMvec8RealForOISCancelation(nad_RvSensorManager* manager,
                                                                                      nad_Mvec8Real* cancelation,
                                                                                      double scale);

/// The exposure that a frame at `framesPerSecond` can have had: what the camera reports, kept between 0 and the
/// frame's duration.
inline int64_t exposureWithinFrame(int64_t exposure, double framesPerSecond) {
  if (exposure <= 0) return 0;
  const double duration = kNanosecondsPerSecond / framesPerSecond;
  return duration >= 0 && static_cast<double>(exposure) > duration ? static_cast<int64_t>(duration) : exposure;
}

/// A set of SensorFailure.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_getFailureCode(const nad_RvSensorManager* manager,
                                                                       uint32_t* bits);
/// Whether samples lay between the two newest exposure centres.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_isGyroscopeDataAvailable(const nad_RvSensorManager* manager,
                                                                                 uint32_t* available);
/// Whether the reference vector rests on a measurement.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_isAccelerometerDataAvailable(const nad_RvSensorManager* manager,
                                                                                     uint32_t* available);
/// Whether the last row query found a value of the selected sensor.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_isHallSensorDataAvailable(const nad_RvSensorManager* manager,
                                                                                  uint32_t* available);

/// The picture's rotation from `startTime` to `endTime`, by the trapezoid rule over the samples that were there when
/// `newestSlot` was the newest; the identity if they begin after `startTime`. The two slots are those of the first
/// samples after the two times. Unless both are given they are searched for, and `hasSamples` then tells whether any
/// lay in between.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_integrateGyroscope(nad_RvSensorManager* manager,
                                                                           int32_t newestSlot, int64_t startTime,
                                                                           int64_t endTime, int32_t startSlot,
                                                                           int32_t endSlot, nad_Quaternion* rotation,
                                                                           uint32_t* hasSamples);

/// The value at `time` of the accelerometer's ring or the selected hall sensor's; `z` may be null. Without a value, the
/// outputs are 0 and kSensorFailureTiming is set.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvSensorManager_interpolateSample(nad_RvSensorManager* manager,
                                                                          const SampleRing* ring, int64_t time,
                                                                          double* x, double* y, double* z);

}  // namespace nadrel
