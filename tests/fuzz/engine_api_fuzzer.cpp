// Call sequences of the engine API: an engine of a size, format, mode and options of the input's choosing in a buffer
// of exactly the size it asks for, then up to 64 calls in any order with any arguments, then finalize, which must
// leave the heap empty. Copy mode is left out, since it logs every frame to a file.
#include <array>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "image/descriptor/format.h"
#include "nadrel/movie_stabilizer.h"
#include "support/test_image.h"

namespace {

using namespace nadrel;

// Pairs the name that the engine's initialize takes with the code that TestImage takes. Both come
// from the one entry picked in initialize(), so the images made later have the layout that the
// engine was told of. A name set beside another format's code would break that match for the whole
// run.
struct Format {
  const char* name;
  int32_t code;
};

constexpr std::array<Format, 6> kFormats = {{{"YUV420_SEMIPLANAR", kFormatYuv420Semiplanar},
                                             {"YVU420_SEMIPLANAR", kFormatYvu420Semiplanar},
                                             {"YUV420_PLANAR", kFormatYuv420Planar},
                                             {"YUV422_PLANAR", kFormatYuv422Planar},
                                             {"YUV16B420_SEMIPLANAR", NADREL_IMAGE_FORMAT_YUV16B420_SEMIPLANAR},
                                             {"YVU16B420_SEMIPLANAR", NADREL_IMAGE_FORMAT_YVU16B420_SEMIPLANAR}}};
constexpr std::array<uint32_t, 6> kModes = {NADREL_MOVIE_STABILIZER_MODE_GYROSCOPE, NADREL_MOVIE_STABILIZER_MODE_HYBRID,
                                            NADREL_MOVIE_STABILIZER_MODE_SOFTGYRO,  NADREL_MOVIE_STABILIZER_MODE_NONE,
                                            NADREL_MOVIE_STABILIZER_MODE_HYBRID2,   NADREL_MOVIE_STABILIZER_MODE_SHIFT};
// The regular step of nextFrame() and the unit of its irregular ones. The exposure times in step()
// reach twice this, 66'666'666.
constexpr int64_t kFramePeriod = 33'333'333;

/// One engine and the clock of its samples and frames.
class Session {
 public:
  explicit Session(FuzzedDataProvider& input) : input_(input) {}

  // Reads the setup from the input and starts the engine on it. False means there is nothing to
  // finalize: the buffer size was out of bounds or the engine refused the arguments, and either is
  // an ordinary end of a run.
  bool initialize() {
    format_ = input_.PickValueInArray(kFormats);
    width_ = 2 * input_.ConsumeIntegralInRange(8, 80);
    height_ = 2 * input_.ConsumeIntegralInRange(8, 60);
    const uint32_t mode = input_.PickValueInArray(kModes);
    // Never the GPU: EGL in every run would only slow the search down.
    const uint32_t options = (input_.ConsumeIntegral<uint32_t>() & 0xFF) | NADREL_MOVIE_STABILIZER_OPTION_NO_GPU;
    const auto accuracy = input_.ConsumeIntegralInRange<uint32_t>(0, 2);
    // Taking off an even amount of at most half keeps the clip even and at least half the picture.
    // A width of 18 allows 0 to 4 steps of 2, so the clip is 10 to 18 wide.
    const int32_t clipWidth = width_ - 2 * input_.ConsumeIntegralInRange(0, width_ / 4);
    const int32_t clipHeight = height_ - 2 * input_.ConsumeIntegralInRange(0, height_ / 4);
    const int64_t size = nadrel_MovieStabilizer_getBufferSize(width_, height_, mode, options, accuracy);
    // The upper bound, 268'435'456 bytes, limits the memory of one run and also lets the size fit
    // the int32_t that initialize takes below.
    if (size <= 0 || size > (256 << 20)) return false;
    buffer_.reset(new uint8_t[size]);
    const nad_Result result =
        nadrel_MovieStabilizer_initialize(&engine_, buffer_.get(), static_cast<int32_t>(size), width_, height_,
                                          clipWidth, clipHeight, format_.name, mode, options, accuracy);
    // A refusal passes, since it has the top bit set; a value such as 5 is neither success nor
    // failure and stops the run.
    fuzz::requireResultCode(result, "initialize");
    return result == NADREL_OK;
  }

  void finalize() {
    // Finalize answers STATE when a block is left on the engine's heap.
    fuzz::require(nadrel_MovieStabilizer_finalize(&engine_) == NADREL_OK, "finalize: the heap is not empty");
  }

  /// One call, chosen by the input.
  void step() {
    nadrel_MovieStabilizer* engine = &engine_;
    const auto check = fuzz::requireResultCode;
    // The range has 18 values and 17 lands in the default. Nothing steers the order, so frames may
    // come before start or settings between frames. Only a malformed result code is a finding
    // here; a refused call is not.
    switch (input_.ConsumeIntegralInRange(0, 17)) {
      case 0:
        return check(nadrel_MovieStabilizer_start(engine), "start");
      case 1:
        return check(nadrel_MovieStabilizer_setDelayFrameNum(engine, small(-1, 12)), "setDelayFrameNum");
      // Many of these ranges begin below zero, so that negative arguments reach the engine too.
      case 2:
        return check(nadrel_MovieStabilizer_setStabType(engine, small(0, 5)), "setStabType");
      case 3:
        return check(nadrel_MovieStabilizer_setCoreSetting(engine, small(0, 3), small(0, 3)), "setCoreSetting");
      case 4:
        return check(nadrel_MovieStabilizer_setOutputImageSize(engine, small(-2, 200), small(-2, 160)),
                     "setOutputImageSize");
      case 5:
        return check(nadrel_MovieStabilizer_setGridNum(engine, small(-1, 40), small(-1, 40)), "setGridNum");
      case 6:
        return check(nadrel_MovieStabilizer_setViewAngle(engine, small(0, 2), value()), "setViewAngle");
      case 7:
        return check(nadrel_MovieStabilizer_setLensDistortionCoeff(engine, value(), value(), value(), value()),
                     "setLensDistortionCoeff");
      case 8:
        return check(nadrel_MovieStabilizer_setRollingShutterSkew(engine, time(0, 60'000'000)), "skew");
      case 9:
        return check(nadrel_MovieStabilizer_changeCamera(engine, small(-1, 4)), "changeCamera");
      case 10:
        return feedSamples();
      case 11:
        return check(nadrel_MovieStabilizer_setExposureTime(engine, time(-1, kFramePeriod * 2)), "exposure");
      case 12:
        return check(nadrel_MovieStabilizer_addStartOfScanTimestamp(engine, nextFrame()), "timestamp");
      case 13:
        return processFrame();
      case 14:
        return stabilizeFrame();
      case 15:
        return check(nadrel_MovieStabilizer_setTotalZoomRatio(engine, value()), "setTotalZoomRatio");
      case 16:
        return check(nadrel_MovieStabilizer_setFrameRate(engine, value()), "setFrameRate");
      default: {
        uint32_t code = 0;
        return check(nadrel_MovieStabilizer_getFailureCode(engine, &code), "getFailureCode");
      }
    }
  }

 private:
  int32_t small(int32_t low, int32_t high) { return input_.ConsumeIntegralInRange(low, high); }
  int64_t time(int64_t low, int64_t high) { return input_.ConsumeIntegralInRange(low, high); }

  /// Mostly plausible, sometimes anything a double can hold.
  double value() {
    // Half the draws stay between -4 and 90, so that sequences get past argument checks often
    // enough to reach the code behind them.
    return input_.ConsumeBool() ? input_.ConsumeFloatingPointInRange(-4.0, 90.0)
                                : input_.ConsumeFloatingPoint<double>();
  }

  int64_t nextFrame() {
    // Half the frames follow regularly, 10'000'000'000 then 10'033'333'333. The others move by
    // anything from one period back to ten forward, so timestamps can repeat, run backwards or
    // leave gaps.
    frameTime_ += input_.ConsumeBool() ? kFramePeriod : time(-kFramePeriod, 10 * kFramePeriod);
    return frameTime_;
  }

  // Gives a burst of 1 to 40 samples in one step, so that a run limited to 64 calls can still
  // build up a sensor history.
  void feedSamples() {
    const int count = small(1, 40);
    for (int index = 0; index < count; ++index) {
      // Like the frame clock, this one can step back, here by up to 5'000'000. It moves
      // independently of the frames, so samples may lag behind them or run ahead.
      sampleTime_ += input_.ConsumeBool() ? 2'000'000 : time(-5'000'000, 50'000'000);
      const double x = value() * 0.01, y = value() * 0.01, z = value() * 0.01;
      // Three samples in four go to the gyroscope, the rest to the accelerometer; both share one
      // clock.
      const bool gyroscope = input_.ConsumeIntegralInRange(0, 3) != 0;
      fuzz::requireResultCode(gyroscope ? nadrel_MovieStabilizer_addGyroData(&engine_, x, y, z, sampleTime_)
                                        : nadrel_MovieStabilizer_addAccelerometerData(&engine_, x, y, z, sampleTime_),
                              "add samples");
    }
  }

  TestImage inputImage() {
    TestImage image(width_, height_, format_.code, 0);
    // Random pixels cost more than the engine's work under the sanitisers, so most frames are flat.
    if (input_.ConsumeIntegralInRange(0, 7) == 0) {
      // The input supplies only a 32-bit seed, so a whole random picture costs it few bytes and
      // replays identically.
      image.fillRandom(input_.ConsumeIntegral<uint32_t>());
    } else {
      image.fill(input_.ConsumeIntegral<uint8_t>());
    }
    return image;
  }

  void processFrame() {
    int32_t width = 0, height = 0;
    // The output size is asked for at each frame, because a setOutputImageSize call may have
    // changed it since the last one.
    if (nadrel_MovieStabilizer_getOutputImageSize(&engine_, &width, &height) != NADREL_OK) return;
    const TestImage current = inputImage();
    const nadrel_ImageDataEx currentRecord = current.record();
    // Without an output image, the engine gets the current frame alone. This path is taken for
    // sizes that are empty or above 400 and, by the input's choice, for about half the others.
    if (width <= 0 || height <= 0 || width > 400 || height > 400 || input_.ConsumeBool()) {
      fuzz::requireResultCode(nadrel_MovieStabilizer_processEx(&engine_, nullptr, &currentRecord, nullptr),
                              "processEx");
      return;
    }
    // Sized by the engine's own answer, so the image has just the room that the engine said it
    // would fill.
    TestImage output(width, height, format_.code, 0);
    const TestImage delayed = inputImage();
    const nadrel_ImageDataEx outputRecord = output.record();
    const nadrel_ImageDataEx delayedRecord = delayed.record();
    fuzz::requireResultCode(nadrel_MovieStabilizer_processEx(&engine_, &outputRecord, &currentRecord, &delayedRecord),
                            "processEx");
  }

  void stabilizeFrame() {
    const TestImage current = inputImage();
    const nadrel_ImageDataEx record = current.record();
    fuzz::requireResultCode(nadrel_MovieStabilizer_stabilize(&engine_, &record), "stabilize");
    nadrel_MovieStabilizer_RenderingGrid grid{};
    // The counts are valid only after success; a refusal ends the step without a finding.
    if (nadrel_MovieStabilizer_getNumOfRenderingGridNodes(&engine_, &grid.nx, &grid.ny) != NADREL_OK) return;
    // Keeps the allocation below within bounds: counts of 5 and 4 give room for 20 points.
    if (grid.nx <= 0 || grid.ny <= 0 || grid.nx * grid.ny > 100'000) return;
    // Exactly the nodes that the engine counts.
    std::unique_ptr<nadrel_MovieStabilizer_Point[]> points(new nadrel_MovieStabilizer_Point[grid.nx * grid.ny]);
    grid.points = points.get();
    fuzz::requireResultCode(nadrel_MovieStabilizer_getRenderingSourceGrid(&engine_, &grid), "getRenderingSourceGrid");
  }

  FuzzedDataProvider& input_;
  Format format_{};
  int32_t width_ = 0, height_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  // Set up over buffer_, which therefore has to stay allocated until finalize() has run.
  nadrel_MovieStabilizer engine_{};
  // Both clocks start at the same value and then advance by their own steps only.
  int64_t sampleTime_ = 10'000'000'000;
  int64_t frameTime_ = 10'000'000'000;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  Session session(input);
  // A session that failed to initialize must not be stepped or finalized, so the run ends here.
  if (!session.initialize()) return 0;
  // The input may run dry in the middle of a call. The provider then returns the low end of an
  // integer range, so the call still completes and the loop ends after it.
  for (int call = 0; call < 64 && input.remaining_bytes() > 0; ++call) session.step();
  session.finalize();
  return 0;
}
