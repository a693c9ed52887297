// Graphic buffers that come and go on the GPU path, as a camera's buffer queue hands them out.

#include "host/test_host.h"

namespace nadrel {
namespace {

/// Hands in `count` frames of one flat level each, in buffers of their own that are released once the frame is done,
/// and returns the level of each output's centre.
std::vector<int> levelsOfPassingBuffers(TestHost& host, int count, std::vector<int>* liveImages = nullptr) {
  // The references and sizes used below come from the host, so both buffers of a round match what
  // the engine was opened with.
  const sim::CameraSettings& camera = host.camera.settings();
  std::vector<int> levels;
  for (int index = 0; index < count; ++index) {
    sim::Frame picture(camera.width, camera.height), drawn(host.params.output_width, host.params.output_height);
    // Each round gets a brightness of its own, 40, 60, 80 and 100 for four frames, so a picture
    // left over from an earlier buffer shows up as a wrong number. Eight frames end at 180, but
    // from index 11 on the sum would no longer fit a byte.
    std::ranges::fill(picture.bytes, 40 + 20 * index);
    nad_Image view = wrapPlane(picture.luma(), picture.width, picture.height, picture.width, kFormatYuv420Semiplanar);
    view.planes[1] = picture.chroma();
    view.pitches[1] = picture.width;
    GraphicBufferPointer input = graphicBufferOf(view);
    nad_Image outputView = wrapPlane(drawn.luma(), drawn.width, drawn.height, drawn.width, kFormatYuv420Semiplanar);
    outputView.planes[1] = drawn.chroma();
    outputView.pitches[1] = drawn.width;
    GraphicBufferPointer output = graphicBufferOf(outputView);
    void* source = NadrelVideoStabilizer_createBufHandle(input, nullptr);
    void* destination = NadrelVideoStabilizer_createBufHandle(output, nullptr);
    nadrel_VideoStabilizer_Metadata metadata = {.lens_id = kTestLensId,
                                                .exp_time = camera.exposure,
                                                .frame_rate = host.params.frame_rate,
                                                .timestamp = host.camera.exposureStart(index),
                                                .pre_zoom_ratio = 1,
                                                .total_zoom_ratio = 1};
    EXPECT_EQ(NadrelVideoStabilizer_process(&host.engine, source, destination, &metadata, nullptr), NADREL_OK);
    // The engine draws into the graphic buffer, so its rows must be copied back into `drawn`
    // before the centre is read.
    visitBufferRows(output, android::GraphicBuffer::USAGE_SW_READ_OFTEN, outputView,
                    [](const uint8_t* from, uint8_t* to, int64_t bytes) { std::copy_n(from, bytes, to); });
    levels.push_back(drawn.lumaView().at(drawn.width / 2, drawn.height / 2));
    // The handles go first and the strong pointers after them, so this loop holds neither buffer
    // when the live images are counted below.
    NadrelVideoStabilizer_destroyBufHandle(source);
    NadrelVideoStabilizer_destroyBufHandle(destination);
    input.clear();
    output.clear();
    if (liveImages) liveImages->push_back(platform::liveEglImages());
  }
  return levels;
}

TEST(HostGraphicBuffers, ANewBufferUnderAFreedBuffersHandleShowsItsOwnPicture) {
  // Declared before the host, so handle reuse stays in force until the host has been destroyed.
  const platform::ScopedHandleReuse reuse;
  // With a delay of 0 the output of a call shows that call's own input, which lets the helper read
  // the level in the same round.
  TestHost host(kGpuMode, 0);
  host.handler.acquire_sensor_data = nullptr;
  ASSERT_EQ(host.open(), NADREL_OK);
  EXPECT_EQ(levelsOfPassingBuffers(host, 4), (std::vector{40, 60, 80, 100}));
}

TEST(HostGraphicBuffers, ImagesOfReleasedBuffersDoNotPileUp) {
  TestHost host(kGpuMode, 0);
  host.handler.acquire_sensor_data = nullptr;
  ASSERT_EQ(host.open(), NADREL_OK);
  std::vector<int> liveImages;
  levelsOfPassingBuffers(host, 8, &liveImages);
  // The maximum over the rounds also catches a pile that is cleared later. If both buffers of each
  // frame kept one image, the eighth count would be 16.
  EXPECT_LE(std::ranges::max(liveImages), 2);
}

}  // namespace
}  // namespace nadrel
