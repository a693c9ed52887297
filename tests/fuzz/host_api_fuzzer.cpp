// Call sequences of the host API on either channel: a stabiliser of a mode, size, delay and channel of the input's
// choosing, then up to 48 calls in any order, then uninit. Frames are exact-size images that live until uninit, since
// the offline channel finishes them later. The offline channel must give back every frame it accepted, once.
// No system property is set, so copy mode (which logs every frame to a file) cannot be chosen.
#include <array>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "image/descriptor/format.h"
#include "nadrel/video_stabilizer.h"
#include "nadrel/video_stabilizer_frame.h"
#include "sim/calibration_file.h"
#include "support/test_image.h"

namespace {

using namespace nadrel;

// The calibration file, the init parameters and most frames' metadata must agree on this number; a
// frame with another one asks for a lens that was not set up.
constexpr int32_t kLensId = 7;
constexpr int64_t kFramePeriod = 33'333'333;

// The host API's name for a format beside the code that TestImage takes. One entry serves the
// whole session, so the images match the format given at init.
struct Format {
  _nadrel_ImageFormat host;
  int32_t code;
};

constexpr std::array<Format, 4> kFormats = {{{NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR, kFormatYuv420Semiplanar},
                                             {NADREL_IMAGE_FORMAT_YVU420_SEMIPLANAR, kFormatYvu420Semiplanar},
                                             {NADREL_IMAGE_FORMAT_YUV420_PLANAR, kFormatYuv420Planar},
                                             {NADREL_IMAGE_FORMAT_YUV422_PLANAR, kFormatYuv422Planar}}};

// Writes the file on the first call only; later runs in the same process reuse it. The path is
// static, so the pointer that init() takes from it stays valid for the whole session.
const std::string& calibrationFile() {
  static const std::string path = [] {
    const std::string file = fuzz::scratchDirectory() + "/calibration.bin";
    sim::writeCalibrationFile(file, {sim::calibrationOf({.width = 160, .height = 96}, kLensId)});
    return file;
  }();
  return path;
}

/// A frame and the handles that refer to it.
struct Frame {
  // The position in frames_, by which deliveries and acceptances are matched.
  int index;
  TestImage source;
  TestImage destination;
  void* sourceHandle = nullptr;
  void* destinationHandle = nullptr;
  void* context = nullptr;

  // Also runs for the temporary that process() builds the deque's element from, whose three
  // pointers are still null. A Frame must not be copied once they are set, or both copies would
  // destroy the same handles.
  ~Frame() {
    NadrelVideoStabilizer_destroyContext(context);
    NadrelVideoStabilizer_destroyBufHandle(sourceHandle);
    NadrelVideoStabilizer_destroyBufHandle(destinationHandle);
  }
};

/// What the callbacks see. They may run on the offline channel's thread.
struct Callbacks {
  double rate = 0.01;  ///< Of the gyroscope, rad/s.
  double glitch = 0;   ///< Given as every 17th sample, NaN or anything.
  // Guards deliveries alone. The rate and the glitch are written before the engine's init and only
  // read after it.
  std::mutex lock;
  std::map<int, int> deliveries;
};

// Fills the half-open span from start to end at steps of 2'000'000, and stops early when the block
// is full. Samples are appended at block->num, so that count has to be valid on entry.
void giveSamples(int32_t, int64_t start, int64_t end, nadrel_VideoStabilizer_SensorSamples* block, void* user) {
  const auto& callbacks = *static_cast<Callbacks*>(user);
  for (int64_t time = start; time < end && block->num < NADREL_VIDEO_STABILIZER_MAX_SAMPLES; time += 2'000'000) {
    // Depends on the time alone, so a span asked for twice gives the same samples. Time
    // 10'030'000'000 is step 5015, which is 17 times 295, and gets the glitch.
    const bool glitch = (time / 2'000'000) % 17 == 0;
    block->x_data[block->num] = glitch ? callbacks.glitch : callbacks.rate * std::sin(time * 1e-9);
    block->y_data[block->num] = callbacks.rate;
    block->z_data[block->num] = 0;
    // The count goes up in the last write, since the three above use it as their index.
    block->time[block->num++] = time;
  }
}

void takeResult(void* context, void* user) {
  auto& callbacks = *static_cast<Callbacks*>(user);
  // The user data is the Frame that process() attached to the context. A result without a context
  // or frame is counted under -1.
  const auto* frame = static_cast<const Frame*>(context ? NadrelVideoStabilizer_getUserData(context) : nullptr);
  const std::lock_guard guard(callbacks.lock);
  ++callbacks.deliveries[frame ? frame->index : -1];
}

class Session {
 public:
  explicit Session(FuzzedDataProvider& input) : input_(input) {}

  bool init() {
    format_ = input_.PickValueInArray(kFormats);
    // The CPU mode prepares EGL at every init, which makes a run a hundred times slower; it gets a share to match.
    const bool onCpu = input_.ConsumeIntegralInRange(0, 15) == 0;
    const int32_t mode = onCpu ? NADREL_VIDEO_STABILIZER_MODE_CPU : NADREL_VIDEO_STABILIZER_MODE_GRID;
    // Widths run from 32 to 160 and heights from 24 to 96, all even. The calibration is made for
    // the largest of these, whatever size is drawn.
    width_ = 2 * input_.ConsumeIntegralInRange(16, 80);
    height_ = 2 * input_.ConsumeIntegralInRange(12, 48);
    const int32_t clipWidth = width_ - 2 * input_.ConsumeIntegralInRange(0, width_ / 4);
    const int32_t clipHeight = height_ - 2 * input_.ConsumeIntegralInRange(0, height_ / 4);
    // Also decides later whether query() may read contexts and whether uninit() compares the
    // deliveries.
    isOffline_ = input_.ConsumeBool();
    // The output stays positive for any draw: a height of 24 can be clipped to 12, and taking off
    // up to 8 more leaves at least 4. Initialisers in braces are evaluated in order, so the same
    // input gives the same parameters.
    params_ = {.mode = mode,
               .option = input_.ConsumeIntegral<uint32_t>() & 0x7F,
               .width = width_,
               .height = height_,
               .format = format_.host,
               .clip_width = clipWidth,
               .clip_height = clipHeight,
               .output_width = clipWidth - 2 * input_.ConsumeIntegralInRange(0, 4),
               .output_height = clipHeight - 2 * input_.ConsumeIntegralInRange(0, 4),
               .delay_num = input_.ConsumeIntegralInRange(0, 4),
               .use_async = isOffline_ ? 1 : 0,
               .lens_num = 1,
               .which_lens = {kLensId},
               .calibration_file = calibrationFile().c_str(),
               .ultrazoom_thd = 4,
               .frame_rate = input_.ConsumeBool() ? 30.0 : input_.ConsumeFloatingPointInRange(-1.0, 240.0),
               .num_cores = input_.ConsumeIntegralInRange(0, 2),
               .affinity_mask = input_.ConsumeIntegralInRange(0, 3)};
    callbacks_.rate = input_.ConsumeFloatingPointInRange(-0.5, 0.5);
    // NaN is a choice of its own, so that about half the sessions have it among their samples.
    callbacks_.glitch = input_.ConsumeBool() ? NAN : input_.ConsumeFloatingPoint<double>();
    // About half the sessions have no source of motion samples at all.
    handler_ = {.handle_result_data = takeResult,
                .acquire_sensor_data = input_.ConsumeBool() ? giveSamples : nullptr,
                .acquire_hall_data = nullptr};
    const nad_Result result = NadrelVideoStabilizer_init(&engine_, nullptr, &params_, &handler_, &callbacks_);
    fuzz::requireResultCode(result, "init");
    return result == NADREL_OK;
  }

  void step() {
    // Values 3 to 5 all process a frame, so about half the calls do and the session gets frames to
    // work on.
    switch (input_.ConsumeIntegralInRange(0, 5)) {
      case 0:
        return fuzz::requireResultCode(NadrelVideoStabilizer_start(&engine_), "start");
      case 1:
        return fuzz::requireResultCode(NadrelVideoStabilizer_setRenderGridNum(&engine_, input_.ConsumeBool(),
                                                                              input_.ConsumeIntegralInRange(0, 140),
                                                                              input_.ConsumeIntegralInRange(0, 140)),
                                       "setRenderGridNum");
      case 2:
        return query();
      default:
        return process();
    }
  }

  // The counts can be compared only now, because the offline channel may deliver until the engine
  // is shut down. They are read without the lock, which relies on no callback running after that.
  void uninit() {
    fuzz::require(NadrelVideoStabilizer_uninit(&engine_) == NADREL_OK, "uninit");
    if (!isOffline_) return;
    std::map<int, int> accepted;
    for (const int index : accepted_) ++accepted[index];
    // Comparing whole maps catches a frame that is missing, one that came twice and one that was
    // delivered though its process call had failed.
    fuzz::require(callbacks_.deliveries == accepted, "the offline channel lost or repeated a frame");
  }

 private:
  void process() {
    const int index = static_cast<int>(frames_.size());
    // A deque keeps its elements in place as it grows. The context holds this frame's address, and
    // the channel's thread may read it long after further frames were added.
    Frame& frame = frames_.emplace_back(Frame{index, TestImage(width_, height_, format_.code, 0),
                                              TestImage(params_.output_width, params_.output_height, format_.code, 0)});
    fill(frame.source);
    const nadrel_ImageDataEx source = frame.source.record();
    const nadrel_ImageDataEx destination = frame.destination.record();
    frame.sourceHandle = NadrelVideoStabilizer_createBufHandle(&source, nullptr);
    frame.destinationHandle = NadrelVideoStabilizer_createBufHandle(&destination, nullptr);
    frame.context = NadrelVideoStabilizer_createContext(&frame);
    // One frame in eight jumps by a signed 32-bit value times 1000, forwards or backwards by up to
    // about 2.1e12. The long long factor keeps that product from overflowing.
    time_ += input_.ConsumeIntegralInRange(0, 7) != 0 ? kFramePeriod : input_.ConsumeIntegral<int32_t>() * 1000LL;
    const nadrel_VideoStabilizer_Metadata metadata = {
        .lens_id = input_.ConsumeIntegralInRange(0, 15) != 0 ? kLensId : input_.ConsumeIntegral<int32_t>(),
        .exp_time = input_.ConsumeIntegralInRange<int64_t>(-1, 2 * kFramePeriod),
        .frame_rate = 30,
        .timestamp = time_,
        .pre_zoom_ratio = input_.ConsumeBool() ? 1.0 : input_.ConsumeFloatingPoint<double>(),
        .total_zoom_ratio = input_.ConsumeBool() ? 1.0 : input_.ConsumeFloatingPoint<double>()};
    // The CPU mode always gets a destination; in grid mode the input decides whether there is one.
    const bool withDestination = params_.mode == NADREL_VIDEO_STABILIZER_MODE_CPU || input_.ConsumeBool();
    const nad_Result result =
        NadrelVideoStabilizer_process(&engine_, frame.sourceHandle, withDestination ? frame.destinationHandle : nullptr,
                                      input_.ConsumeIntegralInRange(0, 15) != 0 ? &metadata : nullptr, frame.context);
    fuzz::requireResultCode(result, "process");
    // Only accepted frames are owed a delivery. The callback may already have run by now, which is
    // why acceptances are kept in a list of their own instead of being checked off against
    // deliveries. The -1 matches what takeResult counts for a null context.
    if (result == NADREL_OK) accepted_.push_back(frame.context ? index : -1);
  }

  /// Random pixels cost more than the library's work under the sanitisers, so most frames are flat.
  void fill(TestImage& image) {
    if (input_.ConsumeIntegralInRange(0, 7) == 0) {
      image.fillRandom(input_.ConsumeIntegral<uint32_t>());
    } else {
      image.fill(input_.ConsumeIntegral<uint8_t>());
    }
  }

  void query() {
    if (frames_.empty() || isOffline_) return;  // Offline contexts are being written by the channel's thread.
    // The latest frame is asked about even if its process call failed, so contexts without a
    // result are queried too.
    const Frame& frame = frames_.back();
    int code = 0;
    fuzz::requireResultCode(Nadrel_VideoStabilizer_getFailCode(frame.context, &code), "getFailCode");
    int across = 0, down = 0;
    // A refusal is no finding, but without counts there is no grid to make room for.
    if (NadrelVideoStabilizer_getGridNodeNum(frame.context, &across, &down) != NADREL_OK) return;
    if (across <= 0 || down <= 0) return;
    // Room for exactly the nodes counted.
    std::unique_ptr<nadrel_VideoStabilizer_Point[]> nodes(new nadrel_VideoStabilizer_Point[across * down]);
    nadrel_VideoStabilizer_RenderGrid grid{.x_grid_num = across, .y_grid_num = down, .nodes = nodes.get()};
    fuzz::requireResultCode(NadrelVideoStabilizer_getRenderGrid(frame.context, &grid), "getRenderGrid");
  }

  FuzzedDataProvider& input_;
  Format format_{};
  int32_t width_ = 0, height_ = 0;
  bool isOffline_ = false;
  nadrel_VideoStabilizer_InitParams params_{};
  nadrel_VideoStabilizer_CallbackHandler handler_{};
  // Its address is given to the engine at init, so it has to stay in place until uninit.
  Callbacks callbacks_;
  nadrel_VideoStabilizer engine_{};
  int64_t time_ = 10'000'000'000;
  // Holds the images and contexts of all frames until the session ends, after uninit(), since the
  // offline channel may use them up to then.
  std::deque<Frame> frames_;
  std::vector<int> accepted_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  Session session(input);
  // A failed init leaves no engine to shut down and no frames, so the run ends without uninit.
  if (!session.init()) return 0;
  for (int call = 0; call < 48 && input.remaining_bytes() > 0; ++call) session.step();
  session.uninit();
  return 0;
}
