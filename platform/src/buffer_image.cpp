/*
 * Copies pixels between a buffer with chroma at half resolution and an RGBA8 texture that has Y,
 * Cb and Cr in every texel. uploadIfStale spreads a chroma sample over its 2 x 2 pixels, and
 * readBack averages them again. The memory's version decides whether an upload is due; readBack
 * raises it, so the next uploadIfStale copies once more. The GL work runs inside a TransferScope,
 * in whose context the texture names are valid.
 */
#include "buffer_image.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace nadrel::platform {
namespace {

// Four bytes without padding match GL_RGBA with GL_UNSIGNED_BYTE, so a vector of these goes to GL
// as it is.
struct Texel {
  uint8_t y, cb, cr, alpha;
};

/// Makes the stand-in's own context current for a scope, so that its work disturbs no GL state of the caller.
class TransferScope {
 public:
  // The members below are initialised before this body runs, so they still see the caller's
  // surfaces and context.
  TransferScope() { eglMakeCurrent(surfacelessDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, context()); }
  ~TransferScope() { eglMakeCurrent(surfacelessDisplay(), callerDraw_, callerRead_, callerContext_); }
  TransferScope(const TransferScope&) = delete;
  TransferScope& operator=(const TransferScope&) = delete;

  static EGLContext context() {
    static constexpr std::array<EGLint, 3> kAttributes = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    // Made on first use and then kept, since a texture named in one scope is used in later ones. A
    // context can be current on one thread at a time, hence the need to serialise callers.
    static EGLContext shared =
        eglCreateContext(surfacelessDisplay(), EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, kAttributes.data());
    return shared;
  }

 private:
  EGLSurface callerDraw_ = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface callerRead_ = eglGetCurrentSurface(EGL_READ);
  EGLContext callerContext_ = eglGetCurrentContext();
};

/// The samples that colour one row of pixels.
struct Row {
  uint8_t* y;
  uint8_t* cb;
  uint8_t* cr;
};

// Two luma rows share a chroma row: y = 4 and y = 5 both give chroma row 2.
Row rowOf(const android_ycbcr& planes, size_t y) {
  return {static_cast<uint8_t*>(planes.y) + y * planes.ystride,
          static_cast<uint8_t*>(planes.cb) + y / 2 * planes.cstride,
          static_cast<uint8_t*>(planes.cr) + y / 2 * planes.cstride};
}

std::vector<Texel> texelsOf(const BufferMemory& memory) {
  const size_t width = memory.width();
  const size_t height = memory.height();
  const size_t step = memory.planes().chroma_step;
  std::vector<Texel> texels(width * height);
  for (size_t y = 0; y < height; ++y) {
    const Row row = rowOf(memory.planes(), y);
    Texel* line = &texels[y * width];
    // For x = 5 the chroma offset is 2 samples: byte 4 if Cb and Cr interleave (step 2), byte 2 if
    // they have planes of their own (step 1).
    for (size_t x = 0; x < width; ++x) line[x] = {row.y[x], row.cb[x / 2 * step], row.cr[x / 2 * step], UINT8_MAX};
  }
  return texels;
}

void storeTexels(const std::vector<Texel>& texels, BufferMemory& memory) {
  const size_t width = memory.width();
  const size_t height = memory.height();
  const size_t step = memory.planes().chroma_step;
  for (size_t y = 0; y < height; ++y) {
    const Row row = rowOf(memory.planes(), y);
    const Texel* upper = &texels[y * width];
    for (size_t x = 0; x < width; ++x) row.y[x] = upper[x].y;
    // The even row above has already stored the chroma for this one.
    if (y % 2 != 0) continue;

    // At an odd height the last row stands in for the missing one below it; an odd width treats
    // its last column likewise.
    const Texel* lower = &texels[std::min(y + 1, height - 1) * width];
    for (size_t left = 0; left < width; left += 2) {
      const size_t right = std::min(left + 1, width - 1);
      // Adding 2 rounds to the nearest value: 10, 10, 11 and 11 sum to 42, and 44 / 4 gives 11
      // where 42 / 4 would give 10.
      row.cb[left / 2 * step] = (upper[left].cb + upper[right].cb + lower[left].cb + lower[right].cb + 2) / 4;
      row.cr[left / 2 * step] = (upper[left].cr + upper[right].cr + lower[left].cr + lower[right].cr + 2) / 4;
    }
  }
}

}  // namespace

BufferImage::BufferImage(std::shared_ptr<BufferMemory> memory) : memory_(std::move(memory)) {
  const TransferScope scope;
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, memory_->width(), memory_->height());
  auto* name = reinterpret_cast<EGLClientBuffer>(uintptr_t{texture_});
  // The texture's name means something only in the context that made it, so that context is passed
  // along.
  image_ = mesa().createImage(surfacelessDisplay(), TransferScope::context(), EGL_GL_TEXTURE_2D_KHR, name, nullptr);
}

BufferImage::~BufferImage() {
  const TransferScope scope;
  if (image_ != EGL_NO_IMAGE_KHR) mesa().destroyImage(surfacelessDisplay(), image_);
  glDeleteTextures(1, &texture_);
}

void BufferImage::uploadIfStale() {
  // Read before the pixels: a write during the copy then raises the version past the recorded one,
  // and the next call copies again.
  const uint64_t version = memory_->version();
  if (std::exchange(textureVersion_, version) == version) return;

  const TransferScope scope;
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, memory_->width(), memory_->height(), GL_RGBA, GL_UNSIGNED_BYTE,
                  texelsOf(*memory_).data());
  // The caller's context uses the texture next, and it may count on the new pixels only once this
  // context has finished.
  glFinish();
}

void BufferImage::readBack() {
  std::vector<Texel> texels(static_cast<size_t>(memory_->width()) * memory_->height());
  const TransferScope scope;
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  glReadPixels(0, 0, memory_->width(), memory_->height(), GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glDeleteFramebuffers(1, &framebuffer);

  // The texture now counts as stale too: it has chroma at full resolution, which the buffer has just lost.
  storeTexels(texels, *memory_);
  memory_->markWritten();
}

}  // namespace nadrel::platform
