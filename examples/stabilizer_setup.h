#pragma once

#include <nadrel/video_stabilizer.h>

#include <filesystem>
#include <vector>

#include "sim/handheld_camera.h"

struct StabilizerSettings {
  nadrel_VideoStabilizer_Mode mode = NADREL_VIDEO_STABILIZER_MODE_CPU;
  bool useSensors = true;
  int outputWidth = 768;
  int outputHeight = 432;
  int delay = 15;
};

/// Throws when a call of the library did not succeed.
void check(nad_Result result, const char* call);

/// What both drivers give init. `lenses` are the ids of the calibration file's records that the host will use.
nadrel_VideoStabilizer_InitParams initParamsOf(const sim::HandheldCamera& camera,
                                               const std::filesystem::path& calibration,
                                               const StabilizerSettings& settings, const std::vector<int32_t>& lenses);

/// The sample callback. `user` is the camera. A phone would answer from the samples that its sensor service has queued,
/// stamped on the same clock as its frames.
void acquireSensorData(int32_t type, int64_t start, int64_t end, nadrel_VideoStabilizer_SensorSamples* out, void* user);

/// The settings that both drivers make between init and start, then start. After a failure it releases the stabiliser
/// and throws.
void start(nadrel_VideoStabilizer* stabilizer, const StabilizerSettings& settings);

/// What the host says of a frame. `zoom` is the total zoom that the viewer is to see.
nadrel_VideoStabilizer_Metadata metadataOf(const sim::HandheldCamera& camera, int frame, int32_t lensId, double zoom);
