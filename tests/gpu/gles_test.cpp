/*
 * Exercises the GL function table, the private context, program building and the renderer's shader
 * texts against a real GL ES driver. Table slots start out as stubs that look up the driver's
 * function at the first call, and a failed lookup surfaces in the next error check. Tests that
 * call GL create a HostContext first, and the private context shares objects with it while leaving
 * it current afterwards.
 */
#include <platform/test_controls.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "gpu/gles_program.h"
#include "gpu/host_context.h"
#include "gpu/shader_sources.h"

namespace nadrel {
namespace {

// Shader sources are lists of strings closed by a null pointer, so no count is passed along.
constexpr const char* kVertex[] = {"#version 300 es\n", "void main() { gl_Position = vec4(0.0); }", nullptr};
constexpr const char* kFragment[] = {"#version 300 es\nout lowp vec4 c; void main() { c = vec4(1.0); }", nullptr};

template <typename Slot>
uint64_t addressIn(const Slot& slot) {
  return reinterpret_cast<uint64_t>(slot.address.load());
}

// The table is addressed by position, so a member added or moved in the middle shifts all those
// after it. Dividing the byte offset by the pointer size gives the slot number.
TEST(GlesApi, SlotsFollowTheHeadersOrder) {
  const auto slotOf = [](size_t offset) { return offset / sizeof(void*); };
  EXPECT_EQ(slotOf(offsetof(GlesApi, glGenerateMipmap)), 50u);
  EXPECT_EQ(slotOf(offsetof(GlesApi, glReadBuffer)), 142u);
  EXPECT_EQ(slotOf(offsetof(GlesApi, glDispatchCompute)), 246u);
  EXPECT_EQ(slotOf(offsetof(GlesApi, glCopyImageSubData)), 315u);
}

// The copy takes fifteen arguments, more than fit in registers, so it also shows that the stub
// passes on those that lie on the stack.
TEST(GlesApi, AStubBindsItsSlotAndForwardsFifteenArguments) {
  const HostContext host;
  const uint8_t texels[] = {1, 2, 3, 4, 5, 6, 7, 8};
  GLuint textures[2] = {};
  gl().glGenTextures(2, textures);
  for (const GLuint texture : textures) {
    gl().glBindTexture(GL_TEXTURE_2D, texture);
    gl().glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 2, 1);
    gl().glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  }

  const uint64_t driverAddress = nad_Gles_getProcAddress("glCopyImageSubData");
  // Before the first call the slot must hold something other than the driver's function, or the
  // comparison after the call would prove nothing.
  EXPECT_NE(addressIn(gl().glCopyImageSubData), driverAddress);
  // Copies the texel at x = 1 of the first texture, {5, 6, 7, 8}, to x = 0 of the second, which
  // held {1, 2, 3, 4}. A red value of 5 read back below therefore comes from the copy.
  gl().glCopyImageSubData(textures[0], GL_TEXTURE_2D, 0, 1, 0, 0, textures[1], GL_TEXTURE_2D, 0, 0, 0, 0, 1, 1, 1);
  EXPECT_EQ(addressIn(gl().glCopyImageSubData), driverAddress);

  GLuint framebuffer = 0;
  uint8_t copied[4] = {};
  gl().glGenFramebuffers(1, &framebuffer);
  gl().glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl().glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);
  gl().glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, copied);
  EXPECT_EQ(copied[0], 5);
  EXPECT_EQ(nad_Gles_glCheckErrors(), NADREL_OK);
}

TEST(GlesApi, AMissingEntryPointFailsTheNextCheckAndStaysUnbound) {
  const HostContext host;
  const uint64_t stub = addressIn(gl().glIsEnabled);
  {
    const platform::ScopedDriver driver({.missingEntryPoint = "glIsEnabled"});
    // GL_DITHER is enabled in a new context, so false here is the stub's own answer and not the
    // driver's.
    EXPECT_FALSE(gl().glIsEnabled(GL_DITHER));
    EXPECT_EQ(nad_Gles_glCheckErrors(), NADREL_ERROR_GENERAL);
    EXPECT_EQ(addressIn(gl().glIsEnabled), stub);
  }
  // The slot kept its stub, so this call looks the function up again and now finds it. The earlier
  // error was used up by the check that reported it.
  EXPECT_TRUE(gl().glIsEnabled(GL_DITHER));
  EXPECT_EQ(nad_Gles_glCheckErrors(), NADREL_OK);
}

TEST(GlesApi, ThreadsMayMakeTheFirstCallTogether) {
  {
    const auto call = [] { gl().glIsQuery(1); };  // Without a context the call itself does nothing.
    // Both threads are joined at the end of this block, so the slot is read only after both calls
    // are over.
    const std::jthread first(call), second(call);
  }
  EXPECT_EQ(addressIn(gl().glIsQuery), nad_Gles_getProcAddress("glIsQuery"));
}

// The host's program stands for the shared objects: it must be visible inside the private context
// and must survive that context's end.
TEST(Gles, WorksInASharingContextAndGivesTheHostItsOwnBack) {
  TestHeap heap;
  const HostContext host;
  const GLuint hostProgram = gl().glCreateProgram();
  nad_Gles gles;
  ASSERT_EQ(nad_construct_Gles(&gles, heap), NADREL_OK);
  // Saving is refused until a context has been made.
  EXPECT_EQ(nad_Gles_saveCurrent(&gles), NADREL_ERROR_STATE);

  // A side of 0 asks for a context without a surface, which the check of the draw surface tells
  // apart from 16. The second round also initialises over a context that is still there.
  for (const int32_t side : {16, 0}) {
    ASSERT_EQ(nad_Gles_initPbuffer(&gles, side, side, host.context()), NADREL_OK);
    EXPECT_EQ(nad_Gles_restoreCurrent(&gles), NADREL_OK);
    const auto failingWork = [&] {
      EXPECT_EQ(eglGetCurrentContext(), nad_Gles_getContext(&gles));
      EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW) != EGL_NO_SURFACE, side != 0);
      EXPECT_TRUE(gl().glIsProgram(hostProgram));
      return NADREL_ERROR_INTERNAL;
    };
    // The work's own error comes through unchanged, and the host's context is current again in
    // spite of it.
    EXPECT_EQ(inPrivateContext(gles, failingWork), NADREL_ERROR_INTERNAL);
    EXPECT_TRUE(host.isCurrent());
  }

  // A refused init still releases the old context, and the host's outlives that eglTerminate.
  EXPECT_EQ(nad_Gles_initPbuffer(&gles, -1, 16, host.context()), NADREL_ERROR_PARAM);
  EXPECT_EQ(nad_Gles_getContext(&gles), nad_Gles_no_context);
  // The one reference left is the host's own.
  EXPECT_EQ(platform::displayReferences(), 1);
  EXPECT_TRUE(gl().glIsProgram(hostProgram));
}

TEST(GlesProgram, BuildsOrLeavesNothingBehind) {
  TestHeap heap;
  const HostContext host;
  const GLuint program = nad_Gles_glBuildProgram(kVertex, kFragment, heap);
  gl().glUseProgram(program);
  EXPECT_EQ(checkGl(program != 0), NADREL_OK);
  gl().glUseProgram(0);

  GLint binaryFormats = 0;
  gl().glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &binaryFormats);
  TestHeap fullHeap(4096);
  fullHeap.failAllocation(0);
  // Where the driver offers program binaries, linking needs memory from the heap and reports that
  // there is none. Where it offers none, no allocation is made and the full heap does no harm.
  EXPECT_EQ(nad_Gles_glLinkProgram(program, fullHeap), binaryFormats > 0 ? NADREL_ERROR_MALLOC : NADREL_OK);
  gl().glDeleteProgram(program);

  const char* const broken[] = {"#version 300 es\nvoid main() { nonsense; }", nullptr};
  EXPECT_EQ(nad_Gles_glBuildProgram(kVertex, broken, heap), 0u);
  // A texture target is no shader type, so this must fail without leaving a shader or a pending GL
  // error.
  EXPECT_EQ(nad_Gles_glCreateShaderProgram(GL_TEXTURE_2D, kVertex, heap), 0u);
  // The good program was deleted above, so a name found alive here was left by one of the failed
  // builds. This relies on the driver handing out small names.
  for (GLuint name = 1; name < 16; ++name) EXPECT_FALSE(gl().glIsProgram(name) || gl().glIsShader(name)) << name;
  EXPECT_EQ(nad_Gles_glCheckErrors(), NADREL_OK);

  const char* const compute[] = {"#version 310 es\nlayout(local_size_x = 1) in; void main() {}", nullptr};
  EXPECT_NE(nad_Gles_glCreateShaderProgram(GL_COMPUTE_SHADER, compute, heap), 0u);
}

TEST(GlesProgram, BuildsOnADriverWithoutProgramBinaries) {
  // The variable has to be set before the context is made, and it is removed at once so that later
  // contexts are not meant to see it.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);  // Mesa reads this once, so it tells in a process of the test's own.
  TestHeap heap;
  const HostContext host;
  unsetenv("MESA_SHADER_CACHE_DISABLE");
  const GLuint program = nad_Gles_glBuildProgram(kVertex, kFragment, heap);
  gl().glUseProgram(program);
  EXPECT_EQ(checkGl(program != 0), NADREL_OK);
}

// Each provider is asked for its size first, then for the text.
TEST(ShaderSources, AreWrittenOnlyIntoEnoughRoomAndLinkWithTessellation) {
  TestHeap heap;
  const HostContext host;
  const GLuint program = gl().glCreateProgram();
  const std::pair<GLenum, ShaderProvider*> stages[] = {{GL_VERTEX_SHADER, nad_GlextexRendererParams_vert},
                                                       {GL_TESS_CONTROL_SHADER, nad_GlextexRendererParams_tesc},
                                                       {GL_TESS_EVALUATION_SHADER, nad_GlextexRendererParams_tese},
                                                       {GL_FRAGMENT_SHADER, nad_GlextexRendererParams_frag}};
  for (const auto& [type, provider] : stages) {
    uint32_t size = 0;
    ASSERT_EQ(provider(heap, 0, nullptr, &size), NADREL_OK);
    std::string text(size, '?');
    // One byte too few must leave the question marks untouched, not a shortened text.
    provider(heap, size - 1, text.data(), nullptr);
    EXPECT_EQ(text, std::string(size, '?'));
    provider(heap, size, text.data(), nullptr);
    // The size counts the closing zero: the first zero sits in the last byte.
    EXPECT_EQ(text.find('\0'), size - 1);

    // GLSL wants #version ahead of all other code, so the version, extension and defines go in
    // front of the provider's text.
    const char* const sources[] = {
        "#version 320 es\n#extension GL_EXT_YUV_target: require\n#define INTERP_MODE 0\n#define TESS_LEVEL 1\n",
        text.c_str(), nullptr};
    EXPECT_EQ(nad_Gles_glAttachShader(program, type, sources), NADREL_OK) << text;
  }
  EXPECT_EQ(nad_Gles_glLinkProgram(program, heap), NADREL_OK);
}

}  // namespace
}  // namespace nadrel
