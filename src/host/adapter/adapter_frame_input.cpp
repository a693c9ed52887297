// What reaches the engine ahead of each frame: its metadata and the sensor samples.

#include <cmath>

#include "host/adapter/adapter.h"
#include "host/adapter/graphic_buffer_lock.h"
#include "host/util/log.h"
#include "nadrel/internal_utils.h"
#include "runtime/math/arm_integer.h"
#include "runtime/math/raw_double.h"

namespace nadrel {
namespace {

// Hands the engine a frame's lens, timing, zoom and rate, then the gyro, accelerometer and hall
// samples that belong to it. The metadata call makes its engine calls in sequence and stops at the
// first failure. The interval call derives a time window from the same metadata and stores it per
// sensor type; the sample calls later filter against that stored window. The stamp of the last
// accepted sample becomes the start of the next window, so the host asks for a window before it
// adds the samples. Metadata and sample calls hold the adapter's mutex while they use the engine.
// Drawing faces into a source buffer stands apart from this flow.
constexpr FailureLog kMetadataLog{kAdapterTag, "video_stabilizer_internal_add_metadata"};

// Margin added after the end of the scan, in the same unit as the timestamps. It is also the whole
// length of a window that would otherwise end before it starts.
constexpr int64_t kWindowSlack = 20'000'000;
constexpr int32_t kFacePegSize = 20;

double preZoomCorrection(const AdapterState& adapter, const _video_stabilizer_metadata& metadata) {
  if (adapter.is_sensor_debug_mode && !(adapter.dump_mask & kDumpInput)) return 1.0;
  // Written as a negated test so that NaN in either field, which fails each comparison, also ends
  // in 1.0.
  if (!(metadata.ratio_frame_duration > 0 && metadata.ratio_exposure > 0)) return 1.0;
  const double duration = 1000 * metadata.ratio_frame_duration;
  const double ratio = duration / (duration - metadata.ratio_exposure);
  return std::isnan(ratio) ? 1.0 : ratio;
}

// Gives the engine one timestamp per frame, as the end or the start of the scan depending on the
// lens. It indexes `lenses` with the metadata's lens_id, so the caller must have checked that id
// first.
NAD_NODISCARD nad_Result addTiming(AdapterState& adapter, const _video_stabilizer_metadata& metadata) {
  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  if (adapter.sensor_enable) {
    NAD_TRY_CALL(kMetadataLog, nadrel_MovieStabilizer_setExposureTime(engine, metadata.exp_time),
                 "nadrel_MovieStabilizer_setExposureTime( &thiz->stabilizer, meta_data->exp_time)");
  }
  // The interval call reads the same flag to find the scan's start, so both have to agree on what
  // the timestamp means.
  if (adapter.lenses[metadata.lens_id].use_eos) {
    return kMetadataLog.checked(
        nadrel_MovieStabilizer_addEndOfScanTimestamp(engine, metadata.timestamp),
        "nadrel_MovieStabilizer_addEndOfScanTimestamp( &thiz->stabilizer, meta_data->timestamp)");
  }
  return kMetadataLog.checked(
      nadrel_MovieStabilizer_addStartOfScanTimestamp(engine, metadata.timestamp),
      "nadrel_MovieStabilizer_addStartOfScanTimestamp( &thiz->stabilizer, meta_data->timestamp)");
}

NAD_NODISCARD nad_Result setZoomAndRate(AdapterState& adapter, const _video_stabilizer_metadata& metadata) {
  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  // The corrected ratio goes to the engine alone; the adapter later stores the host's uncorrected
  // value.
  const double preZoom = metadata.pre_zoom_ratio * preZoomCorrection(adapter, metadata);
  NAD_TRY_CALL(kMetadataLog, nadrel_MovieStabilizer_setPreZoomRatio(engine, preZoom),
               "nadrel_MovieStabilizer_setPreZoomRatio( &thiz->stabilizer, meta_data->pre_zoom_ratio*ratio)");
  NAD_TRY_CALL(kMetadataLog, nadrel_MovieStabilizer_setTotalZoomRatio(engine, metadata.total_zoom_ratio),
               "nadrel_MovieStabilizer_setTotalZoomRatio( &thiz->stabilizer, meta_data->total_zoom_ratio)");
  // A frame whose metadata has no usable rate keeps the one in force, and its samples: the engine refuses the rate.
  if (!(std::isfinite(metadata.frame_rate) && metadata.frame_rate > 0)) return NADREL_OK;
  return kMetadataLog.checked(nadrel_MovieStabilizer_setFrameRate(engine, metadata.frame_rate),
                              "nadrel_MovieStabilizer_setFrameRate( &thiz->stabilizer, meta_data->frame_rate)");
}

/// Wherever the faces are, it is the centre of the picture that is held.
NAD_NODISCARD nad_Result pegFaces(AdapterState& adapter, int32_t faceCount) {
  nadrel_MovieStabilizer* engine = &adapter.stabilizer;
  // The square is centred by taking off half its side: an engine size of 1920 x 1080 gives left
  // 950 and top 530. Each face gets this same rectangle, and a count of zero or less makes no
  // call.
  const int32_t left = adapter.engineWidth() / 2 - kFacePegSize / 2;
  const int32_t top = adapter.engineHeight() / 2 - kFacePegSize / 2;
  for (int32_t face = 0; face < faceCount; ++face) {
    NAD_TRY_CALL(kMetadataLog, nadrel_MovieStabilizer_setFaceRect(engine, left, top, kFacePegSize, kFacePegSize),
                 "nadrel_MovieStabilizer_setFaceRect( &thiz->stabilizer, thiz->in_width / 2 - 10, thiz->in_height / 2 "
                 "- 10, 20, 20)");
  }
  return NADREL_OK;
}

/// Calls `feed(i)` for each sample that is newer than `newest`, which follows along, and lies in the window that was
/// asked for. One stamped in the future would otherwise move the next window past every sample until then.
template <typename Feed>
NAD_NODISCARD nad_Result feedNewSamples(int32_t count, const int64_t* time, video_stabilizer_time_interval window,
                                        int64_t& newest, Feed feed) {
  for (int32_t i = 0; i < count; ++i) {
    // Times equal to `newest` are dropped as duplicates, while both window ends are inclusive.
    // With newest 100 and a window of 100 to 200, the times 90, 110, 110, 250, 150 feed 110 and
    // 150.
    if (time[i] <= newest || time[i] < window.start || time[i] > window.end) continue;
    NAD_TRY(feed(i));
    // Moved on after the feed succeeds, so a refused sample is not marked as seen and can be
    // offered again. Samples accepted before the failure stay counted.
    newest = time[i];
  }
  return NADREL_OK;
}

// Modes whose hall values are converted to radians before the engine gets them; values of other
// modes pass through unchanged.
bool reportsDegrees(int32_t oisMode) {
  return oisMode == NADREL_MOVIE_STABILIZER_OIS_ROTATION || oisMode == NADREL_MOVIE_STABILIZER_OIS_PRISM_TILT;
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

// A null metadata pointer counts as nothing to do, not as an error. If a step fails, the engine
// keeps what the earlier steps set, and the zoom ratios stored in the adapter stay those of the
// previous frame.
nad_Result video_stabilizer_internal_add_metadata(video_stabilizer_internal* thiz,
                                                  const _video_stabilizer_metadata* metadata) {
  if (!metadata) {
    if (thiz->log_enabled) NAD_HOST_TRACE(kAdapterTag, "meta_data is NULL");
    return NADREL_OK;
  }
  // Checked before anything else because addTiming uses the id as an array index.
  if (!isLensIndex(metadata->lens_id)) return NADREL_ERROR_PARAM;

  const std::scoped_lock lock(thiz->mutex);
  nadrel_MovieStabilizer* engine = &thiz->stabilizer;
  NAD_TRY_CALL(kMetadataLog, nadrel_MovieStabilizer_changeCamera(engine, metadata->lens_id),
               "nadrel_MovieStabilizer_changeCamera( &thiz->stabilizer, meta_data->lens_id)");
  NAD_TRY(addTiming(*thiz, *metadata));
  NAD_TRY(setZoomAndRate(*thiz, *metadata));
  if (thiz->face_enable) NAD_TRY(pegFaces(*thiz, metadata->face_num));

  // Reached once the engine has taken the frame's values. Grid mode compares the stored total zoom
  // with its ultra-zoom threshold, so metadata has to arrive before the frame it describes.
  thiz->pre_zoom_ratio = metadata->pre_zoom_ratio;
  thiz->total_zoom_ratio = metadata->total_zoom_ratio;
  return kMetadataLog.checked(
      thiz->super_stable_sets.check_update_deshaker_params(engine, metadata->total_zoom_ratio, thiz->log_enabled),
      "check_update_deshaker_params(thiz, meta_data->total_zoom_ratio)");
}

// Tells the host which span of samples to deliver for a frame, and keeps a copy that the sample
// calls filter against. An unknown type or lens returns an error and leaves the stored windows as
// they were.
nad_Result video_stabilizer_internal_get_interval(video_stabilizer_internal* thiz, int32_t type,
                                                  const _video_stabilizer_metadata* metadata,
                                                  video_stabilizer_time_interval* window) {
  // Indexed by sensor type, so the order of the entries has to match the type constants.
  const std::array newestByType = {thiz->last_gyro_time, thiz->last_accel_time, thiz->last_hall_time};
  if (type < 0 || type >= std::ssize(newestByType) || !isLensIndex(metadata->lens_id)) return NADREL_ERROR_PARAM;
  const LensTiming& lens = thiz->lenses[metadata->lens_id];
  // Accelerometer windows use the gyro offset; hall has its own.
  const int64_t offset = type == NADREL_VIDEO_STABILIZER_SENSOR_TYPE_HALL ? lens.hall_ts_offset : lens.gyro_ts_offset;

  const int64_t scanDuration = wrappingAdd(metadata->exp_time, lens.rs_skew);
  // An end-of-scan timestamp is taken back by exposure plus skew. With timestamp 1,000,000,000,
  // exposure 10,000,000 and skew 20,000,000, the scan starts at 970,000,000 and ends at the
  // timestamp.
  const int64_t scanStart = lens.use_eos ? wrappingSub(metadata->timestamp, scanDuration) : metadata->timestamp;
  const int64_t scanEnd = wrappingAdd(scanStart, scanDuration);

  // Continues from the last accepted sample, so that consecutive windows leave no gap; before the
  // first sample it starts with the scan.
  window->start = newestByType[type] > 0 ? newestByType[type] : scanStart;
  // The offset's magnitude widens the end whichever sign it has. In the example above, an offset
  // of -5,000,000 gives 1,000,000,000 + 5,000,000 + 20,000,000 = 1,025,000,000.
  window->end = wrappingAdd(wrappingAdd(scanEnd, std::max(offset, wrappingNeg(offset))), kWindowSlack);
  // Samples may already run ahead of the frame. With a last sample at 1,030,000,000 and an end of
  // 1,025,000,000, the end moves to 1,050,000,000.
  if (window->start > window->end) window->end = wrappingAdd(window->start, kWindowSlack);
  thiz->sample_windows[type] = *window;
  return NADREL_OK;
}

// Takes gyro and accelerometer samples. Hall samples are refused here, since they need a lens
// index and have their own call. An empty batch succeeds before its type is looked at.
nad_Result video_stabilizer_internal_add_sensor_data(video_stabilizer_internal* thiz, int32_t type, int32_t count,
                                                     const double* x, const double* y, const double* z,
                                                     const int64_t* time) {
  if (count < 1) return NADREL_OK;
  // Built outside the lambdas, where __func__ would name the lambda's call operator instead of
  // this function.
  const FailureLog log{kAdapterTag, __func__};
  const std::scoped_lock lock(thiz->mutex);
  nadrel_MovieStabilizer* engine = &thiz->stabilizer;
  if (type == NADREL_VIDEO_STABILIZER_SENSOR_TYPE_GYRO) {
    return feedNewSamples(count, time, thiz->sample_windows[type], thiz->last_gyro_time, [&](int32_t i) {
      return log.checked(
          nadrel_MovieStabilizer_addGyroData(engine, x[i], y[i], z[i], time[i]),
          "nadrel_MovieStabilizer_addGyroData( &thiz->stabilizer, x_data[i], y_data[i], z_data[i], time[i])");
    });
  }
  if (type == NADREL_VIDEO_STABILIZER_SENSOR_TYPE_ACCEL) {
    return feedNewSamples(count, time, thiz->sample_windows[type], thiz->last_accel_time, [&](int32_t i) {
      return log.checked(
          nadrel_MovieStabilizer_addAccelerometerData(engine, x[i], y[i], z[i], time[i]),
          "nadrel_MovieStabilizer_addAccelerometerData( &thiz->stabilizer, x_data[i], y_data[i], z_data[i], time[i])");
    });
  }
  return NADREL_ERROR_PARAM;
}

// The lens index decides the unit conversion alone; the window and the newest stamp are shared
// between lenses. A count of zero or less feeds nothing and succeeds.
nad_Result video_stabilizer_internal_add_hall_data(video_stabilizer_internal* thiz, int32_t lensIndex, int32_t count,
                                                   const double* x, const double* y, const double* z,
                                                   const int64_t* time) {
  if (!isLensIndex(lensIndex)) return NADREL_ERROR_PARAM;
  const FailureLog log{kAdapterTag, __func__};
  const std::scoped_lock lock(thiz->mutex);
  nadrel_MovieStabilizer* engine = &thiz->stabilizer;
  // Decided once for the whole batch. In sensor debug mode the values are passed on as they come,
  // whatever the lens's mode.
  const bool inDegrees = !thiz->is_sensor_debug_mode && reportsDegrees(thiz->lenses[lensIndex].ois_mode);
  const auto converted = [inDegrees](double value) { return inDegrees ? degreesToRadians(value) : value; };
  const video_stabilizer_time_interval window = thiz->sample_windows[NADREL_VIDEO_STABILIZER_SENSOR_TYPE_HALL];
  return feedNewSamples(count, time, window, thiz->last_hall_time, [&](int32_t i) {
    return log.checked(
        nadrel_MovieStabilizer_addHallData(engine, converted(x[i]), converted(y[i]), converted(z[i]), time[i]),
        "nadrel_MovieStabilizer_addHallData( &thiz->stabilizer, x, y, z, time[i])");
  });
}

// Draws the rectangles into the source's own pixels. A heap image is drawn on directly and a
// graphic buffer is locked for writing first; a buffer of neither type is left alone and reported
// as a success.
nad_Result video_stabilizer_internal_face_check(video_stabilizer_internal* thiz, _video_stabilizer_buffer* source,
                                                const _video_stabilizer_rect* faces, int32_t count) {
  if (!source) return NADREL_ERROR_PARAM;
  if (hasType(source, BUFFER_TYPE_HEAP)) {
    return NadrelUtils_internal_drawRectEx(&source->image, faces, count, thiz->format);
  }
  if (!hasType(source, BUFFER_TYPE_GRAPHIC)) return NADREL_OK;

  const LockedBuffer locked(source->graphic, LockedBuffer::kWrite, thiz->format);
  if (!locked.isLocked()) {
    NAD_HOST_ERROR(kAdapterTag, "%s lockYcbCr failed ", __func__);
    return kFailed;
  }
  // A lock can succeed and still offer no image to draw on, which is not treated as a failure.
  return locked.image() ? NadrelUtils_internal_drawRectEx(locked.image(), faces, count, thiz->format) : NADREL_OK;
}
