// A small camera host. It films a simulated handheld clip, stabilises it through the library's public header on the
// sync channel, and writes the shaky and the steady picture side by side. Then it hands a second clip, with a lens
// switch and a zoom change, to the offline channel and counts the frames that come back. stabilizer.cpp and
// offline_stabilizer.cpp have the calls that a real host would make.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "grid_warp.h"
#include "offline_stabilizer.h"
#include "side_by_side_clip.h"
#include "sim/calibration_file.h"
#include "sim/shake_meter.h"
#include "stabilizer.h"

namespace {

constexpr int kOutputFrames = 120;

// The offline clip: the delay of a recording, one lens switch and one zoom change.
constexpr int kOfflineFrames = 60;
constexpr int kOfflineDelay = 8;
constexpr int kLensSwitchFrame = 30;
constexpr int kZoomFirstFrame = 40;
constexpr int kZoomLastFrame = 50;
constexpr double kZoomedRatio = 1.5;
constexpr const char* kUsage = "usage: camera_host DIRECTORY [--cpu | --gpu | --grid] [--no-sensors]\n";

struct Outcome {
  sim::ShakeMeter before;
  sim::ShakeMeter after;
  std::vector<double> milliseconds;  ///< Spent in the library, for each frame that came out.
};

std::optional<StabilizerSettings> parseFlags(std::span<char*> flags) {
  StabilizerSettings settings;
  for (const std::string_view flag : flags) {
    if (flag == "--cpu") {
      settings.mode = NADREL_VIDEO_STABILIZER_MODE_CPU;
    } else if (flag == "--gpu") {
      settings.mode = NADREL_VIDEO_STABILIZER_MODE_GPU;
    } else if (flag == "--grid") {
      settings.mode = NADREL_VIDEO_STABILIZER_MODE_GRID;
    } else if (flag == "--no-sensors") {
      settings.useSensors = false;
    } else {
      return std::nullopt;
    }
  }
  return settings;
}

/// The middle of a frame: what the output would show without stabilisation.
sim::Frame centreOf(const sim::Frame& frame, int width, int height) {
  const int left = (frame.width - width) / 4 * 2;
  const int top = (frame.height - height) / 4 * 2;
  sim::Frame centre(width, height);
  for (int y = 0; y < height; ++y) {
    std::copy_n(frame.luma() + (top + y) * frame.width + left, width, centre.luma() + y * width);
    std::copy_n(frame.chroma() + (top + y) / 2 * frame.width + left, width, centre.chroma() + y / 2 * width);
  }
  return centre;
}

Outcome record(sim::HandheldCamera& camera, Stabilizer& stabilizer, const StabilizerSettings& settings,
               SideBySideClip& clip) {
  // The library never copies a frame, so the host keeps those that are waiting: one more than the delay.
  const bool onGpu = settings.mode == NADREL_VIDEO_STABILIZER_MODE_GPU;
  std::vector<Picture> sources;
  for (int i = 0; i <= settings.delay; ++i)
    sources.emplace_back(camera.settings().width, camera.settings().height, onGpu);
  Picture steady(settings.outputWidth, settings.outputHeight, onGpu);

  Outcome outcome;
  const int frames = kOutputFrames + settings.delay;
  for (int frame = 0; frame < frames; ++frame) {
    std::fprintf(stderr, "\rStabilising frame %d of %d%s", frame + 1, frames, frame + 1 == frames ? "\n" : "");
    Picture& source = sources[frame % sources.size()];
    std::ranges::copy(camera.film(frame).bytes, source.pixels.bytes.begin());
    source.upload();

    const auto start = std::chrono::steady_clock::now();
    stabilizer.process(frame, source, steady);
    if (frame < settings.delay) continue;
    outcome.milliseconds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());

    const sim::Frame& finished = sources[(frame - settings.delay) % sources.size()].pixels;
    if (settings.mode == NADREL_VIDEO_STABILIZER_MODE_GRID) warpAlongGrid(stabilizer.grid(), finished, steady.pixels);
    steady.download();

    const sim::Frame shaky = centreOf(finished, settings.outputWidth, settings.outputHeight);
    outcome.before.add(shaky.lumaView());
    outcome.after.add(steady.pixels.lumaView());
    clip.add(shaky, steady.pixels);
  }
  return outcome;
}

/// The total zoom of a frame of the offline clip: 1, then a steady change to kZoomedRatio.
double zoomAt(int frame) {
  const double share = std::clamp(1.0 * (frame - kZoomFirstFrame) / (kZoomLastFrame - kZoomFirstFrame), 0.0, 1.0);
  return 1 + share * (kZoomedRatio - 1);
}

/// Whether every frame handed to the offline channel came back once, in order and without a fail code.
bool runOffline(sim::HandheldCamera& camera, const std::filesystem::path& calibration, StabilizerSettings settings) {
  settings.delay = kOfflineDelay;
  OfflineStabilizer stabilizer(camera, calibration, settings);
  for (int frame = 0; frame < kOfflineFrames; ++frame) {
    const int32_t lensId = OfflineStabilizer::kLensIds[frame < kLensSwitchFrame ? 0 : 1];
    stabilizer.process(frame, lensId, zoomAt(frame));
  }
  const OfflineStabilizer::Tally tally = stabilizer.finish();
  std::printf("Offline: %d frames handed in, %d given back (%d twice, %d out of order, %d failed, %d without grid)\n",
              tally.handedIn, tally.givenBack, tally.givenBackTwice, tally.outOfOrder, tally.failed, tally.gridless);
  std::printf("         lens %d to %d at frame %d, zoom 1 to %.1f over frames %d to %d, delay %d\n",
              OfflineStabilizer::kLensIds[0], OfflineStabilizer::kLensIds[1], kLensSwitchFrame, kZoomedRatio,
              kZoomFirstFrame, kZoomLastFrame, kOfflineDelay);
  return tally.handedIn == kOfflineFrames && tally.givenBack == kOfflineFrames && tally.givenBackTwice == 0 &&
         tally.outOfOrder == 0 && tally.failed == 0 && tally.gridless == 0;
}

/// Whether the output is steadier than the input, and the offline channel gave every frame back.
bool run(const std::filesystem::path& directory, const StabilizerSettings& settings) {
  sim::HandheldCamera camera({.width = 960, .height = 540, .motion = {.tremor = 0.3, .walking = 0.5}});
  const std::filesystem::path calibrationPath = directory / "calibration.bin";
  const std::filesystem::path clipPath = directory / "before_after.y4m";
  std::filesystem::create_directories(directory);
  // Two lenses of the same camera, so that the offline clip can switch between them.
  sim::writeCalibrationFile(calibrationPath, {sim::calibrationOf(camera.settings(), OfflineStabilizer::kLensIds[0]),
                                              sim::calibrationOf(camera.settings(), OfflineStabilizer::kLensIds[1])});

  Outcome outcome = [&] {
    Stabilizer stabilizer(camera, calibrationPath, settings);
    SideBySideClip clip(clipPath, settings.outputWidth, settings.outputHeight,
                        static_cast<int>(camera.settings().frameRate));
    return record(camera, stabilizer, settings, clip);
  }();

  std::ranges::sort(outcome.milliseconds);
  std::printf("Clip:   %s (shaky on the left, steady on the right)\n", clipPath.c_str());
  std::printf("Shake:  %.2f px before, %.2f px after\n", outcome.before.shake(), outcome.after.shake());
  std::printf("Time:   %.2f ms per frame in the library (median)\n", outcome.milliseconds[kOutputFrames / 2]);
  const bool steadier = outcome.after.shake() < outcome.before.shake();
  return runOffline(camera, calibrationPath, settings) && steadier;
}

}  // namespace

int main(int argc, char** argv) try {
  const auto settings = argc >= 2 && argv[1][0] != '-' ? parseFlags({argv + 2, argv + argc}) : std::nullopt;
  if (!settings) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return run(argv[1], *settings) ? 0 : 1;
} catch (const std::exception& error) {
  std::fprintf(stderr, "\ncamera_host: %s\n", error.what());
  return 1;
}
