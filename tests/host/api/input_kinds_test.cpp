// Every mode with every kind of input buffer: each pair either refuses, or shows the simulated camera's picture, held
// still.

#include <platform/test_controls.h>

#include <cmath>

#include "host/companion/ubwc_companion.h"
#include "host/test_host.h"
#include "host/util/resource_owners.h"
#include "sim/shake_meter.h"

namespace nadrel {
namespace {

enum class Input { kMemory, kGraphicBuffer, kUbwc };

constexpr int kDelay = 3;
constexpr int kFinished = 24;
const sim::CameraSettings kCamera = {.width = 640, .height = 384, .motion = {.tremor = 0.5}};

nad_Image viewOf(sim::Frame& frame) {
  nad_Image image = wrapPlane(frame.luma(), frame.width, frame.height, frame.width, kFormatYuv420Semiplanar);
  image.planes[1] = frame.chroma();
  image.pitches[1] = frame.width;
  return image;
}

/// What the companion library makes of a frame: the luma at half size.
sim::Frame halved(const sim::Frame& frame) {
  sim::Frame half(frame.width / 2, frame.height / 2);
  const sim::LumaView luma = frame.lumaView();
  for (int y = 0; y < half.height; ++y) {
    for (int x = 0; x < half.width; ++x) {
      const int sum =
          luma.at(2 * x, 2 * y) + luma.at(2 * x + 1, 2 * y) + luma.at(2 * x, 2 * y + 1) + luma.at(2 * x + 1, 2 * y + 1);
      half.luma()[y * half.width + x] = static_cast<uint8_t>((sum + 2) / 4);
    }
  }
  return half;
}

/// The mean difference between the middle half of `picture` and the same-sized middle of `source`, at the shift that
/// fits best: the stabilised picture is the centred crop, moved by no more than the shake.
double differenceFromCentredCrop(const sim::Frame& picture, const sim::Frame& source) {
  constexpr int kSearch = 12;
  const int width = picture.width / 2, height = picture.height / 2;
  const int left = picture.width / 4, top = picture.height / 4;
  const int sourceLeft = (source.width - width) / 2, sourceTop = (source.height - height) / 2;
  double best = 255;
  for (int dy = -kSearch; dy <= kSearch; ++dy) {
    for (int dx = -kSearch; dx <= kSearch; ++dx) {
      double sum = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          sum += std::abs(picture.lumaView().at(left + x, top + y) -
                          source.lumaView().at(sourceLeft + dx + x, sourceTop + dy + y));
        }
      }
      best = std::min(best, sum / (width * height));
    }
  }
  return best;
}

struct Outcome {
  std::vector<sim::Frame> pictures;  ///< The finished frames, in order.
  double shakeBefore = 0, shakeAfter = 0;
  double worstDifference = 0;  ///< From the centred crop of each source.
};

class InputKinds {
 public:
  InputKinds(int32_t mode, Input input, bool hasSensors = true, int delay = kDelay)
      : input_(input), host_(mode, delay, kCamera) {
    if (input == Input::kUbwc) host_.params.format = NADREL_IMAGE_FORMAT_QCOM_UBWCTP10;
    // The CPU draws the clip of the reduced image: at its own size here.
    if (input == Input::kUbwc && mode == kCpuMode) {
      host_.params.output_width /= 2;
      host_.params.output_height /= 2;
    }
    if (!hasSensors) host_.handler.acquire_sensor_data = nullptr;
  }

  ~InputKinds() {
    for (void* handle : handles_) NadrelVideoStabilizer_destroyBufHandle(handle);
  }

  nad_Result init() { return host_.open(); }

  /// The frame's source as a handle of this kind.
  void* sourceOf(HostFrame& frame) {
    if (input_ == Input::kUbwc || (input_ == Input::kMemory) == (host_.params.mode != kGpuMode)) return frame.source;
    if (input_ == Input::kGraphicBuffer) {
      buffers_.push_back(graphicBufferOf(viewOf(frame.input)));
      return handles_.emplace_back(NadrelVideoStabilizer_createBufHandle(buffers_.back(), nullptr));
    }
    const nadrel_ImageDataEx record = {frame.input.width,
                                       frame.input.height,
                                       {frame.input.luma(), frame.input.chroma()},
                                       {frame.input.width, frame.input.width}};
    return handles_.emplace_back(NadrelVideoStabilizer_createBufHandle(&record, nullptr));
  }

  nad_Result process(HostFrame& frame) {
    return NadrelVideoStabilizer_process(&host_.engine, sourceOf(frame), frame.destination, &frame.metadata,
                                         frame.context);
  }

  /// Runs the clip and measures each finished frame against its source.
  Outcome run() {
    Outcome outcome;
    sim::ShakeMeter before, after;
    const int delay = host_.params.delay_num;
    for (int index = 0; index < kFinished + delay; ++index) {
      EXPECT_EQ(process(host_.film()), NADREL_OK) << "frame " << index;
      if (index < delay) continue;
      HostFrame& result = host_.frames[index];
      const sim::Frame source = input_ == Input::kUbwc && host_.params.mode == kCpuMode
                                    ? halved(host_.frames[index - delay].input)
                                    : host_.frames[index - delay].input;
      sim::Frame picture = host_.params.mode == kGridMode ? warpAlongGrid(result, source) : result.drawn();
      before.add(source.lumaView());
      after.add(picture.lumaView());
      outcome.worstDifference = std::max(outcome.worstDifference, differenceFromCentredCrop(picture, source));
      outcome.pictures.push_back(std::move(picture));
    }
    outcome.shakeBefore = before.shake();
    outcome.shakeAfter = after.shake();
    return outcome;
  }

  TestHost& host() { return host_; }

 private:
  Input input_;
  TestHost host_;
  std::vector<GraphicBufferPointer> buffers_;
  std::vector<void*> handles_;
};

TEST(HostInputKinds, EachModeShowsTheSteadyPictureOfEachInputOrRefusesIt) {
  const struct {
    int32_t mode;
    Input input;
    nad_Result atInit, atProcess;  ///< A mode cannot know the kind of buffer before the first one.
  } cases[] = {
      {kCpuMode, Input::kMemory, NADREL_OK, NADREL_OK},
      {kCpuMode, Input::kGraphicBuffer, NADREL_OK, NADREL_ERROR_PARAM},
      {kCpuMode, Input::kUbwc, NADREL_OK, NADREL_OK},
      {kGpuMode, Input::kMemory, NADREL_OK, NADREL_ERROR_PARAM},
      {kGpuMode, Input::kGraphicBuffer, NADREL_OK, NADREL_OK},
      {kGpuMode, Input::kUbwc, NADREL_ERROR_UNSUPPORTED, NADREL_OK},
      {kGridMode, Input::kMemory, NADREL_OK, NADREL_OK},
      {kGridMode, Input::kGraphicBuffer, NADREL_OK, NADREL_ERROR_PARAM},
      {kGridMode, Input::kUbwc, NADREL_OK, NADREL_OK},
  };
  const SharedLibrary companion{dlopen(UBWC_COMPANION_PATH, RTLD_NOW)};
  for (const auto& [mode, input, atInit, atProcess] : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << ", input " << static_cast<int>(input));
    const platform::LogCapture quiet;
    InputKinds kinds(mode, input);
    ASSERT_EQ(kinds.init(), atInit);
    if (atInit != NADREL_OK) continue;
    if (atProcess != NADREL_OK) {
      EXPECT_EQ(kinds.process(kinds.host().film()), atProcess);
      continue;
    }
    const Outcome outcome = kinds.run();
    // A wrong part of the frame, or a frame of another time, differs by 40 or more.
    EXPECT_LT(outcome.worstDifference, 8);
    EXPECT_LT(outcome.shakeAfter, outcome.shakeBefore / 3);
  }
}

TEST(HostInputKinds, TheCpuAndTheGpuDrawTheSamePicture) {
  const platform::LogCapture quiet;
  // Without sensors both take their warps from the same smoother. One stabiliser at a time, as each checks at its end
  // that EGL was let go.
  const auto outcomeOf = [](int32_t mode, Input input) {
    InputKinds kinds(mode, input, /*hasSensors=*/false);
    EXPECT_EQ(kinds.init(), NADREL_OK);
    return kinds.run();
  };
  const Outcome onCpu = outcomeOf(kCpuMode, Input::kMemory);
  const Outcome onGpu = outcomeOf(kGpuMode, Input::kGraphicBuffer);
  ASSERT_EQ(onCpu.pictures.size(), onGpu.pictures.size());
  for (size_t index = 0; index < onCpu.pictures.size(); ++index) {
    const sim::Frame &a = onCpu.pictures[index], &b = onGpu.pictures[index];
    double sum = 0;
    for (size_t i = 0; i < a.lumaSize(); ++i) sum += std::abs(a.luma()[i] - b.luma()[i]);
    EXPECT_LT(sum / a.lumaSize(), 3) << "frame " << index;
  }
}

}  // namespace
}  // namespace nadrel
