/*
 * Wraps GL functions so that drawing reaches graphic buffers and shaders with YUV extensions
 * compile. findGlOverride hands the wrappers out by name, while the gl calls made in here go
 * straight to the linked library. The attachment wrappers and the two exported functions tell
 * ImageTracker which GL objects stand for which image. The draw wrappers then have stale images
 * refreshed first, and finish has drawn ones stored in their buffers.
 */
#include "gl_overrides.h"

#include <array>
#include <string>
#include <utility>

#include "driver_traits.h"
#include "image_tracker.h"

namespace nadrel::platform {
namespace {

GLuint integerState(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return static_cast<GLuint>(value);
}

void getIntegerv(GLenum name, GLint* values) {
  glGetIntegerv(name, values);
  // Must agree with getStringi, which serves this many more names than the driver has.
  if (name == GL_NUM_EXTENSIONS) *values += static_cast<GLint>(driverTraits().extensions.size());
}

const GLubyte* getStringi(GLenum name, GLuint index) {
  if (name != GL_EXTENSIONS) return glGetStringi(name, index);
  const auto& added = driverTraits().extensions;
  // The added names come first: with two of them, index 1 is ours and index 2 asks the driver for
  // its index 0. The returned pointer lasts only as long as the traits stay unchanged.
  if (index < added.size()) return reinterpret_cast<const GLubyte*>(added[index].c_str());
  return glGetStringi(name, index - added.size());
}

// Our images hold Y, Cb and Cr as red, green and blue, so an ordinary external sampler and an ordinary output pass
// them through unconverted, which is all that the YUV extensions ask for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kShaderTranslations = {{
    {"GL_EXT_YUV_target", "GL_OES_EGL_image_external_essl3"},
    {"__samplerExternal2DY2YEXT", "samplerExternalOES"},
    {"layout(yuv)", ""},
    // Mesa's textureSize misreports the height of an external texture, so the gather leans on the shader's own uniform.
    {"#extension GL_QCOM_YUV_texture_gather: require",
     "#define GATHERED(s, p, x, y) texture(s, (floor((p) / u_TexelSize - 0.5) + vec2(x, y) + 0.5) * u_TexelSize)\n"
     "#define textureGather(s, p, c) "
     "vec4(GATHERED(s, p, 0, 1)[c], GATHERED(s, p, 1, 1)[c], GATHERED(s, p, 1, 0)[c], GATHERED(s, p, 0, 0)[c])"},
}};

void shaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
  // The pieces are joined before the search, so that a construct split between two strings is
  // found too.
  std::string text;
  for (GLsizei i = 0; i < count; ++i) {
    // As in GL, a null array or a negative length marks a string that ends at its NUL.
    text += lengths && lengths[i] >= 0 ? std::string_view(strings[i], lengths[i]) : std::string_view(strings[i]);
  }
  for (const auto& [construct, replacement] : kShaderTranslations) {
    // The search resumes at the start of the replacement, so a replacement must not contain its
    // own construct, or the loop would never end.
    for (size_t at = text.find(construct); at != std::string::npos; at = text.find(construct, at)) {
      text.replace(at, construct.size(), replacement);
    }
  }
  const GLchar* translated = text.c_str();
  glShaderSource(shader, 1, &translated, nullptr);
}

GLuint boundFramebuffer(GLenum target) {
  // GL_FRAMEBUFFER counts as the draw framebuffer here, as it does for GL's attachment calls.
  return integerState(target == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER_BINDING : GL_DRAW_FRAMEBUFFER_BINDING);
}

// Expects the attachment to be made already and its framebuffer still bound. An object without one
// of our images makes bind drop the framebuffer's entry, so attaching an ordinary texture ends the
// tracking.
void noteAttachment(GLenum target, GLenum attachment, GlObject attached) {
  if (attachment != GL_COLOR_ATTACHMENT0) return;
  ImageTracker& tracker = ImageTracker::instance();
  tracker.bind({GL_FRAMEBUFFER, boundFramebuffer(target)}, tracker.imageOf(attached));
}

void framebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget, GLuint renderbuffer) {
  glFramebufferRenderbuffer(target, attachment, renderbufferTarget, renderbuffer);
  noteAttachment(target, attachment, {GL_RENDERBUFFER, renderbuffer});
}

/// Mesa cannot attach an external texture, but it can attach a renderbuffer of the same image.
void attachThroughRenderbuffer(GLenum target, GLenum attachment, EGLImageKHR image) {
  const GLuint callerRenderbuffer = integerState(GL_RENDERBUFFER_BINDING);
  GLuint renderbuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  mesa().bindImageToRenderbuffer(GL_RENDERBUFFER, image);
  // The attachment call below takes the renderbuffer by name, so the caller's binding can return
  // before it.
  glBindRenderbuffer(GL_RENDERBUFFER, callerRenderbuffer);
  glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, renderbuffer);

  // Deleted while its framebuffer is not bound, the renderbuffer stays attached and goes away with the attachment.
  const GLuint draw = boundFramebuffer(GL_DRAW_FRAMEBUFFER);
  // The draw and read bindings may differ, and binding GL_FRAMEBUFFER replaces both, so each is
  // saved and restored by itself.
  const GLuint read = boundFramebuffer(GL_READ_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteRenderbuffers(1, &renderbuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
}

void framebufferTexture2D(GLenum target, GLenum attachment, GLenum textureTarget, GLuint texture, GLint level) {
  EGLImageKHR image = ImageTracker::instance().imageOf({GL_TEXTURE, texture});
  if (textureTarget == GL_TEXTURE_EXTERNAL_OES && image != EGL_NO_IMAGE_KHR) {
    attachThroughRenderbuffer(target, attachment, image);
  } else {
    glFramebufferTexture2D(target, attachment, textureTarget, texture, level);
  }
  // Names the texture even if a renderbuffer was attached for it: the tracker was never told of
  // that renderbuffer and would find no image.
  noteAttachment(target, attachment, {GL_TEXTURE, texture});
}

void drawArrays(GLenum mode, GLint first, GLsizei count) {
  // Has to precede the draw, which would otherwise sample pixels from before the CPU's last write.
  // It also marks the image behind the framebuffer for the next finish.
  ImageTracker::instance().beforeDraw(boundFramebuffer(GL_DRAW_FRAMEBUFFER));
  glDrawArrays(mode, first, count);
}

void drawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  ImageTracker::instance().beforeDraw(boundFramebuffer(GL_DRAW_FRAMEBUFFER));
  glDrawElements(mode, count, type, indices);
}

void finish() {
  glFinish();
  // The read-back runs in another context, so the drawing must be complete before it starts.
  ImageTracker::instance().afterFinish();
}

// The cast drops the signature, so the compiler cannot notice a wrapper whose parameters differ
// from those of the GL function it replaces.
template <typename Function>
ProcAddress addressOf(Function* function) {
  return reinterpret_cast<ProcAddress>(function);
}

}  // namespace

ProcAddress findGlOverride(std::string_view name) {
  if (name == "glDrawArrays") return addressOf(drawArrays);
  if (name == "glDrawElements") return addressOf(drawElements);
  if (name == "glFinish") return addressOf(finish);
  if (name == "glFramebufferRenderbuffer") return addressOf(framebufferRenderbuffer);
  if (name == "glFramebufferTexture2D") return addressOf(framebufferTexture2D);
  if (name == "glGetIntegerv") return addressOf(getIntegerv);
  if (name == "glGetStringi") return addressOf(getStringi);
  if (name == "glShaderSource") return addressOf(shaderSource);
  return nullptr;
}

}  // namespace nadrel::platform

using nadrel::platform::ImageTracker;
using nadrel::platform::integerState;
using nadrel::platform::mesa;

// Android's libGLESv2 exports these two; Debian's does not.

extern "C" NADREL_PLATFORM_API void glEGLImageTargetTexture2DOES(GLenum target, GLeglImageOES image) {
  mesa().bindImageToTexture(target, image);
  // Both queries give the texture bound on the active unit, which is the one that has just
  // received the image.
  const GLenum binding = target == GL_TEXTURE_EXTERNAL_OES ? GL_TEXTURE_BINDING_EXTERNAL_OES : GL_TEXTURE_BINDING_2D;
  ImageTracker::instance().bind({GL_TEXTURE, integerState(binding)}, image);
}

extern "C" NADREL_PLATFORM_API void glEGLImageTargetRenderbufferStorageOES(GLenum target, GLeglImageOES image) {
  mesa().bindImageToRenderbuffer(target, image);
  // Passing on an image that is not ours is fine: bind then clears what the renderbuffer stood for
  // before.
  ImageTracker::instance().bind({GL_RENDERBUFFER, integerState(GL_RENDERBUFFER_BINDING)}, image);
}
