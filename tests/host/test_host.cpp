/*
 * Drives the stabilizer through its C interface with frames and sensor samples from one simulated
 * camera, and records what comes back. film() builds a frame with the handles that the mode needs,
 * process() submits it, and the result callback finds the same frame again through its context's
 * user data. The sensor callbacks answer from the camera and log each request. Settings take
 * effect at init, which also writes the calibration file. Teardown stops the engine first, then
 * releases each frame's handles, and only then checks for leftovers.
 */
#include "host/test_host.h"

#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include <algorithm>
#include <cmath>

#include "host/companion/ubwc_companion.h"
#include "image/descriptor/format.h"

namespace nadrel {
namespace {

// The record points into the frame's own storage, so the frame must outlive its use. Both planes
// have a pitch equal to the width, without padding.
nadrel_ImageDataEx recordOf(sim::Frame& frame) {
  return {frame.width, frame.height, {frame.luma(), frame.chroma()}, {frame.width, frame.width}};
}

nad_Image viewOf(sim::Frame& frame) {
  nad_Image image = wrapPlane(frame.luma(), frame.width, frame.height, frame.width, kFormatYuv420Semiplanar);
  image.planes[1] = frame.chroma();
  image.pitches[1] = frame.width;
  return image;
}

void* handleOf(sim::Frame& frame) {
  const nadrel_ImageDataEx record = recordOf(frame);
  return NadrelVideoStabilizer_createBufHandle(&record, nullptr);
}

}  // namespace

// Each output pixel is mapped to a position between grid nodes, the nodes are blended into a
// source position, and the source luma is blended there.
sim::Frame warpAlongGrid(const HostFrame& result, const sim::Frame& source) {
  int across = 0, down = 0;
  EXPECT_EQ(NadrelVideoStabilizer_getGridNodeNum(result.context, &across, &down), NADREL_OK);
  const auto nodes = result.grid();
  // Reads the neighbours at left + 1 and top + 1 even when their weight is zero, so callers must
  // keep x and y at least one below the last index.
  const auto blend = [](double x, double y, auto at) {
    const int left = static_cast<int>(x), top = static_cast<int>(y);
    return std::lerp(std::lerp(1.0 * at(left, top), 1.0 * at(left + 1, top), x - left),
                     std::lerp(1.0 * at(left, top + 1), 1.0 * at(left + 1, top + 1), x - left), y - top);
  };
  sim::Frame warped(result.output.width, result.output.height);
  for (int y = 0; y < warped.height; ++y) {
    for (int x = 0; x < warped.width; ++x) {
      // Dividing by the width, not by the width - 1, keeps u below across - 1. With 5 nodes over
      // 240 pixels, x = 239 gives 3.98, so nodes 3 and 4 are read and never a sixth.
      const double u = 1.0 * x * (across - 1) / warped.width, v = 1.0 * y * (down - 1) / warped.height;
      const double fromX = blend(u, v, [&](int i, int j) { return nodes[j * across + i].x; });
      const double fromY = blend(u, v, [&](int i, int j) { return nodes[j * across + i].y; });
      // Positions outside the source are pulled to its edge. The upper limit is the size - 2
      // because blend also reads the next pixel. The cast drops the fraction.
      warped.luma()[y * warped.width + x] = static_cast<uint8_t>(
          blend(std::clamp(fromX, 0.0, source.width - 2.0), std::clamp(fromY, 0.0, source.height - 2.0),
                [&](int i, int j) { return source.lumaView().at(i, j); }));
    }
  }
  return warped;
}

nad_Result HostFrame::failCode() const {
  // Starts nonzero, so a getter that stored nothing would not pass for a code of zero.
  int code = 1;
  EXPECT_EQ(Nadrel_VideoStabilizer_getFailCode(context, &code), NADREL_OK);
  return code;
}

// The node counts must be fetched first: they size the vector that the second call fills, row by
// row as warpAlongGrid indexes it.
std::vector<nadrel_VideoStabilizer_Point> HostFrame::grid() const {
  nadrel_VideoStabilizer_RenderGrid record{};
  EXPECT_EQ(NadrelVideoStabilizer_getGridNodeNum(context, &record.x_grid_num, &record.y_grid_num), NADREL_OK);
  std::vector<nadrel_VideoStabilizer_Point> nodes(record.x_grid_num * record.y_grid_num);
  record.nodes = nodes.data();
  EXPECT_EQ(NadrelVideoStabilizer_getRenderGrid(context, &record), NADREL_OK);
  return nodes;
}

const sim::Frame& HostFrame::drawn() {
  // In GPU mode the result lies in the graphic buffer and is copied back on each call. In CPU mode
  // the destination handle was made from output itself, so there is nothing to fetch.
  if (outputBuffer) {
    visitBufferRows(outputBuffer, android::GraphicBuffer::USAGE_SW_READ_OFTEN, viewOf(output),
                    [](const uint8_t* from, uint8_t* to, int64_t bytes) { std::copy_n(from, bytes, to); });
  }
  return output;
}

// Uses block.num as the write index without resetting it, so samples are appended to whatever
// count the block arrives with.
template <typename Block>
void TestHost::fill(const std::vector<sim::SensorSample>& samples, Block& block) const {
  for (const auto& [x, y, z, time] : samples) {
    // Samples beyond the capacity of the block's arrays are dropped.
    if (block.num == NADREL_VIDEO_STABILIZER_MAX_SAMPLES) break;
    block.x_data[block.num] = x;
    block.y_data[block.num] = y;
    if constexpr (requires { block.z_data; }) block.z_data[block.num] = z;
    block.time[block.num++] = time;
  }
  // Replaces only the count, after the samples are stored, so a test can claim more or fewer than
  // were written.
  block.num = claimedSampleCount.value_or(block.num);
}

TestHost::TestHost(int32_t mode, int32_t delay, const sim::CameraSettings& settings)
    : camera(settings), lenses{sim::calibrationOf(settings, kTestLensId)} {
  // A 320x192 camera gives a clip of 240x144. The output has the same size as the clip.
  const int32_t clipWidth = settings.width * 3 / 4;
  const int32_t clipHeight = settings.height * 3 / 4;
  // calibration_file borrows the characters of calibrationPath_, so that string must not change
  // afterwards. It is already set here, because all members are initialised before the
  // constructor's body runs.
  params = {.mode = mode,
            .width = settings.width,
            .height = settings.height,
            .format = NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR,
            .clip_width = clipWidth,
            .clip_height = clipHeight,
            .output_width = clipWidth,
            .output_height = clipHeight,
            .delay_num = delay,
            .lens_num = 1,
            .which_lens = {kTestLensId},
            .calibration_file = calibrationPath_.c_str(),
            .frame_rate = settings.frameRate,
            .num_cores = 2,
            .affinity_mask = INT32_MAX};
  handler.handle_result_data = [](void* context, void* user) {
    auto& host = *static_cast<TestHost*>(user);
    auto& frame = *static_cast<HostFrame*>(NadrelVideoStabilizer_getUserData(context));
    // Recorded before the hook runs, so onResult already finds its own frame at the end of
    // delivered.
    host.delivered.push_back(frame.index);
    if (host.onResult) host.onResult(frame);
  };
  handler.acquire_sensor_data = [](int32_t type, int64_t start, int64_t end, auto* block, void* user) {
    auto& host = *static_cast<TestHost*>(user);
    host.requests.push_back({type, 0, start, end});
    // Any type other than the gyroscope is answered with accelerometer samples.
    const bool isGyroscope = type == NADREL_VIDEO_STABILIZER_SENSOR_TYPE_GYRO;
    host.fill(isGyroscope ? host.camera.gyroscope(start, end) : host.camera.accelerometer(start, end), *block);
  };
  handler.acquire_hall_data = [](int32_t lensId, int64_t start, int64_t end, auto* block, void* user) {
    auto& host = *static_cast<TestHost*>(user);
    // The lens is logged for the tests to check, but the samples do not depend on it.
    host.requests.push_back({NADREL_VIDEO_STABILIZER_SENSOR_TYPE_HALL, lensId, start, end});
    host.fill(host.camera.hall(start, end), *block);
  };
}

TestHost::~TestHost() {
  // The engine goes first, so that no context or handle is destroyed under a running one. A host
  // that was never initialised still has a null engine.p and skips this.
  if (engine.p) uninit();
  for (HostFrame& frame : frames) {
    NadrelVideoStabilizer_destroyContext(frame.context);
    NadrelVideoStabilizer_destroyBufHandle(frame.source);
    NadrelVideoStabilizer_destroyBufHandle(frame.destination);
    for (const GraphicBufferPointer* buffer : {&frame.inputBuffer, &frame.outputBuffer}) {
      if (!*buffer) continue;
      // With the handles destroyed, the frame's own pointer must be the last reference.
      EXPECT_EQ((*buffer)->getStrongCount(), 1);
      EXPECT_EQ(platform::lockDepth(**buffer), 0);
    }
  }
  EXPECT_EQ(platform::liveEglImages(), 0);
  EXPECT_EQ(platform::displayReferences(), 0);
  // Properties belong to the whole process and would otherwise carry over into the next test.
  platform::resetProperties();
}

nad_Result TestHost::init() {
  // Written here and not in the constructor, so that a test can still change lenses.
  sim::writeCalibrationFile(calibrationPath_, lenses);
  return NadrelVideoStabilizer_init(&engine, nullptr, &params, &handler, this);
}

nad_Result TestHost::open() {
  NAD_TRY(init());
  return NadrelVideoStabilizer_start(&engine);
}

HostFrame& TestHost::film() {
  const int index = static_cast<int>(frames.size());
  // A deque keeps its elements in place when it grows at the end. The returned reference and the
  // frame pointers stored in the contexts depend on that.
  HostFrame& frame =
      frames.emplace_back(HostFrame{index, camera.film(index), {params.output_width, params.output_height}});
  if (params.mode == kGpuMode) {
    frame.inputBuffer = graphicBufferOf(viewOf(frame.input));
    frame.outputBuffer = graphicBufferOf(viewOf(frame.output));
    frame.source = NadrelVideoStabilizer_createBufHandle(frame.inputBuffer, nullptr);
    frame.destination = NadrelVideoStabilizer_createBufHandle(frame.outputBuffer, nullptr);
  } else {
    const bool isUbwc = params.format == NADREL_IMAGE_FORMAT_QCOM_UBWCTP10;
    // A UBWC source is described by its luma pointer and the parameter alone, while the
    // destination stays an ordinary two-plane image.
    frame.source = isUbwc ? NadrelVideoStabilizer_createBufHandle(frame.input.luma(), kUbwcParameter, nullptr)
                          : handleOf(frame.input);
    frame.destination = handleOf(frame.output);
  }
  frame.context = NadrelVideoStabilizer_createContext(&frame);
  frame.metadata = {.lens_id = kTestLensId,
                    .exp_time = camera.settings().exposure,
                    .frame_rate = params.frame_rate,
                    .timestamp = camera.exposureStart(index),
                    .pre_zoom_ratio = 1,
                    .total_zoom_ratio = 1};
  return frame;
}

nad_Result TestHost::process(HostFrame& frame) {
  return NadrelVideoStabilizer_process(&engine, frame.source, frame.destination, &frame.metadata, frame.context);
}

void TestHost::run(int count) {
  // The message names the frame's index in the whole session: if the first call of a run after
  // five frames fails, it says "frame 5".
  for (int frame = 0; frame < count; ++frame) EXPECT_EQ(process(film()), NADREL_OK) << "frame " << frames.size() - 1;
}

void TestHost::setDebugProperty(const std::string& name, int value) const {
  __system_property_set("debug.nadrel.debug.enable", "1");
  __system_property_set("debug.nadrel.dump.path", (directory / "dumps").c_str());
  __system_property_set(("debug.nadrel." + name).c_str(), std::to_string(value).c_str());
}

// Call it only after something was dumped, since the iterator's constructor throws when the
// directory does not exist.
std::string TestHost::dumpDirectory() const {
  return std::filesystem::directory_iterator(directory / "dumps")->path().string() + "/";
}

}  // namespace nadrel
