#include "engine/api/graphic_buffer_frames.h"

#include "engine/api/call_checks.h"
#include "engine/api/frame_step.h"
#include "image/descriptor/plane_view.h"

namespace nadrel {
namespace {

using Holder = nad_IF_GraphicBuffer_tag;
using BufferReference = android::sp<android::GraphicBuffer>;

/// Keeps a buffer, if there is one, mapped for the CPU for a scope.
class MappedBuffer {
 public:
  enum Access : int32_t { kRead, kWrite };

  MappedBuffer(Holder* holder, Access access) : holder_(holder) {
    locked_ = holder && nad_IF_GraphicBuffer_lockYCbCr(holder, access) == NADREL_OK;
  }
  MappedBuffer(const MappedBuffer&) = delete;
  MappedBuffer& operator=(const MappedBuffer&) = delete;
  ~MappedBuffer() {
    // Nothing could be done about a buffer that will not unlock, and the frame's own result stands.
    if (locked_) (void)nad_IF_GraphicBuffer_unlock(holder_);
  }

  bool failed() const { return holder_ && !holder_->image.dat[0]; }
  const nadrel_ImageDataEx* image() const { return holder_ ? &holder_->image : nullptr; }

 private:
  Holder* holder_;
  bool locked_;
};

bool isAbsentOrCovers(const Holder* holder, FrameSize size) {
  return !holder || (holder->image.width >= size.width && holder->image.height >= size.height);
}

/// Whether the two hold the same memory, as when a caller hands a frame's source in as a destination too.
bool shareMemory(const Holder* a, const Holder* b) { return a && b && nadrel::shareMemory(a->buffer, b->buffer); }

/// Whether the frame's output can go into `destination`: a buffer that the GPU cannot draw into is as wrong as one that
/// is too small.
bool isDrawable(const EngineState& state, Holder* destination) {
  if (!destination || !state.rendersOnGpu() || state.setup.isIdleMode()) return true;
  return nad_IF_GraphicBuffer_getEGLImage(destination) != EGL_NO_IMAGE_KHR;
}

/// Camera buffers are often padded to an alignment; the picture is their top-left part.
void narrowToInput(const EngineState& state, nadrel_ImageDataEx& image) {
  if (hasSize(image, state.setup.input)) return;
  image.width = state.setup.input.width;
  image.height = state.setup.input.height;
}

bool isInterleaved420(int32_t format) { return format == kFormatYuv420Semiplanar || format == kFormatYvu420Semiplanar; }

/// The format in which the CPU reads a locked buffer: the input format, whose plane layout the buffer must have, but
/// with interleaved chroma in the order that the buffer holds it, as the GPU reads it through its EGLImage.
int32_t formatOf(const EngineState& state, const Holder* holder) {
  const int32_t input = state.setup.format;
  return holder && isInterleaved420(input) && isInterleaved420(holder->format) ? holder->format : input;
}

/// Turns interleaved chroma of one order into the other.
void swapChromaOrder(const nad_Image& image) {
  const PlaneView<uint8_t> pairs(image, 1);
  for (int32_t y = 0; y < pairs.height(); ++y) {
    uint8_t* row = pairs.row(y);
    for (int32_t x = 0; x < pairs.width(); ++x) std::swap(row[2 * x], row[2 * x + 1]);
  }
}

NAD_NODISCARD nad_Result processOnCpu(EngineState& state, Holder* destination, Holder* current, Holder* delayed) {
  const MappedBuffer mappedDestination(destination, MappedBuffer::kWrite);
  const MappedBuffer mappedCurrent(current, MappedBuffer::kRead);
  const MappedBuffer mappedDelayed(delayed, MappedBuffer::kRead);
  if (mappedDestination.failed() || mappedCurrent.failed() || mappedDelayed.failed()) return NADREL_ERROR_GENERAL;

  const RecordFormats formats = {formatOf(state, destination), formatOf(state, current), formatOf(state, delayed)};
  NAD_TRY(attach_images(state, mappedDestination.image(), mappedCurrent.image(), mappedDelayed.image(), formats));

  // The kernels carry each chroma pair over as it stands. So a source of the other order is drawn as into a destination
  // of its own order, whose pairs are then turned round.
  FrameImages& images = state.images;
  const bool drawsDelayed = state.settings.delay > 0 && !state.setup.isCopyMode();
  const nad_Image* drawn = drawsDelayed ? images.delayed : images.current;
  const int32_t destinationFormat = images.destination.format;
  const bool turnsPairs = images.hasDestination && drawn && drawn->format != destinationFormat;
  if (turnsPairs) images.destination.format = drawn->format;
  const nad_Result result = step_all(state);
  images.destination.format = destinationFormat;
  // A frame of the stabilize family has its output drawn by the render calls, if at all.
  if (result == NADREL_OK && turnsPairs && state.family != CallFamily::kStabilize) swapChromaOrder(images.destination);
  return result;
}

/// A camera cycles through a few input buffers, so their EGLImages are worth keeping.
EGLImageKHR cachedEglImage(EngineState& state, const Holder* holder) {
  if (!holder) return EGL_NO_IMAGE_KHR;
  return nad_GlextexRenderer_getEGLImage(&state.gpu, nad_IF_GraphicBuffer_getNativeBuffer(holder),
                                         nad_IF_GraphicBuffer_getId(holder));
}

NAD_NODISCARD nad_Result processOnGpu(EngineState& state, Holder* destination, Holder* current, Holder* delayed) {
  FrameImages& images = state.images;
  // The destination's EGLImage dies with its holder and the cache may evict the others: no later call may find them.
  const ScopeGuard forget([&] { images.eglDestination = images.eglCurrent = images.eglDelayed = EGL_NO_IMAGE_KHR; });
  images.hasDestination = destination != nullptr;
  images.eglDestination = destination ? nad_IF_GraphicBuffer_getEGLImage(destination) : EGL_NO_IMAGE_KHR;
  images.eglDelayed = cachedEglImage(state, delayed);
  images.eglCurrent = cachedEglImage(state, current);
  if ((delayed && !images.eglDelayed) || !images.eglCurrent) return NADREL_ERROR_GENERAL;

  // The renderer turns source positions into texture coordinates by the size of the texture that it samples, which is
  // the whole of the buffer that it draws, padding included. A size that the caller set stays for frames of EGLImages.
  nad_GlextexRenderer& renderer = state.gpu;
  const ScopeGuard keepCallersSize(
      [&renderer, width = renderer.inputTextureWidth, height = renderer.inputTextureHeight] {
        renderer.inputTextureWidth = width;
        renderer.inputTextureHeight = height;
      });
  if (const Holder* drawn = state.settings.delay > 0 ? delayed : current) {
    renderer.inputTextureWidth = static_cast<int32_t>(drawn->buffer->getWidth());
    renderer.inputTextureHeight = static_cast<int32_t>(drawn->buffer->getHeight());
  }

  // Motion detection reads the luma on the CPU.
  const MappedBuffer mappedCurrent(current, MappedBuffer::kRead);
  if (mappedCurrent.failed()) return NADREL_ERROR_GENERAL;
  NAD_TRY(viewOf(images.callerCurrent, mappedCurrent.image(), state.setup.format));
  images.current = &images.callerCurrent;
  return step_all(state);
}

void forgetFrameRecords(FrameMetadata& frame) {
  frame.sat.reset();
  frame.preAppliedCrop.reset();
  frame.face.reset();
}

/// Holds the buffers that are given for the length of one frame.
NAD_NODISCARD nad_Result processBuffers(nadrel_MovieStabilizer* stabilizer, BufferReference* destination,
                                        BufferReference& current, BufferReference* delayed) {
  Holder destinationHolder{}, currentHolder{}, delayedHolder{};
  nad_Result result = [&] {
    if (destination) NAD_TRY(nad_IF_GraphicBuffer_init(&destinationHolder, *destination));
    NAD_TRY(nad_IF_GraphicBuffer_init(&currentHolder, current));
    if (delayed) NAD_TRY(nad_IF_GraphicBuffer_init(&delayedHolder, *delayed));
    return nad_IF_MovieStabilizer_processGB(stabilizer, destination ? &destinationHolder : nullptr, &currentHolder,
                                            delayed ? &delayedHolder : nullptr);
  }();
  for (Holder* holder : {&delayedHolder, &currentHolder, &destinationHolder}) {
    result |= nad_IF_GraphicBuffer_recycle(holder);
  }
  return result;
}

}  // namespace

nad_Result nad_IF_MovieStabilizer_processGB(nadrel_MovieStabilizer* stabilizer, Holder* destination, Holder* current,
                                            Holder* delayed) {
  NAD_TRY(checkCall(stabilizer));
  EngineState& state = *stabilizer->state;
  const CallStamp stamp = beginFrameCall(state);
  NAD_TRY(refuseSeparateMatrices(state, "nadrel_MovieStabilizer_process"));
  if (!current || !isAbsentOrCovers(current, state.setup.input) || !isAbsentOrCovers(delayed, state.setup.input) ||
      !isAbsentOrCovers(destination, state.settings.output)) {
    return NADREL_ERROR_PARAM;
  }
  // Drawn into, a source would show the output in place of its own picture to the frame that reads it next.
  if (shareMemory(destination, current) || shareMemory(destination, delayed) || !isDrawable(state, destination)) {
    return NADREL_ERROR_PARAM;
  }
  // As with images in memory, and before anything of the GPU's is touched.
  if (!state.started) return NADREL_ERROR_STATE;
  narrowToInput(state, current->image);

  logFrame(state, stamp);
  if (state.setup.isIdleMode()) return NADREL_OK;

  const bool isRepeated = std::exchange(state.images.previousGraphicBuffer, current->buffer) == current->buffer;
  state.frameNotTimed = !destination || isRepeated;
  const ScopeGuard forget([&] { forgetFrameRecords(state.frame); });
  return state.rendersOnGpu() ? processOnGpu(state, destination, current, delayed)
                              : processOnCpu(state, destination, current, delayed);
}

nad_Result nad_IF_MovieStabilizer_processEGL(nadrel_MovieStabilizer* stabilizer, const nadrel_EGLImageKHR* destination,
                                             const nadrel_EGLImageKHR* current, const nadrel_EGLImageKHR* delayed) {
  NAD_TRY(checkCall(stabilizer));
  EngineState& state = *stabilizer->state;
  if (!state.rendersOnGpu()) {
    NAD_ENGINE_ERROR_IN("processEGL", "nadrel_MovieStabilizer_process() for nadrel_EGLImageKHR supports only GPU.");
    return NADREL_ERROR_UNSUPPORTED;
  }
  if (!current || !current->image.dat[0] || !current->eglImage) {
    NAD_ENGINE_ERROR_IN("processEGL", "p_cur is necessary.");
    return NADREL_ERROR_PARAM;
  }

  state.images.eglCurrent = current->eglImage;
  if (destination) state.images.eglDestination = destination->eglImage;
  if (delayed) state.images.eglDelayed = delayed->eglImage;
  const ScopeGuard forget([&] { forgetFrameRecords(state.frame); });
  return nadrel_MovieStabilizer_processEx(stabilizer, destination ? &destination->image : nullptr, &current->image,
                                          delayed ? &delayed->image : nullptr);
}

}  // namespace nadrel

using nadrel::BufferReference;

nad_Result nadrel_MovieStabilizer_process(nadrel_MovieStabilizer* stabilizer, BufferReference& current) {
  return nadrel::processBuffers(stabilizer, nullptr, current, nullptr);
}

nad_Result nadrel_MovieStabilizer_process(nadrel_MovieStabilizer* stabilizer, BufferReference& destination,
                                          BufferReference& current) {
  return nadrel::processBuffers(stabilizer, &destination, current, nullptr);
}

nad_Result nadrel_MovieStabilizer_process(nadrel_MovieStabilizer* stabilizer, BufferReference& destination,
                                          BufferReference& current, BufferReference& delayed) {
  return nadrel::processBuffers(stabilizer, &destination, current, &delayed);
}
