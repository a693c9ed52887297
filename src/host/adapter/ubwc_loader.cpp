/*
 * Opens the companion library at run time, looks up its entry points and drives it through them to
 * make reduced images. All state but the step times hangs on the manager: init stores the size and
 * scale, opens the library, makes the shared chroma plane and starts the engine. The later calls
 * take a set library handle as the sign that this succeeded, so a failed init closes it again. The
 * step times live in one record for the whole process, which init clears and unint reports.
 */
#include "host/adapter/ubwc_loader.h"

#include <cstring>

#include "host/util/log.h"
#include "host/util/step_timing.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {

// The library fixes these layouts, and the values that have no name.

struct UbwcInitParam {
  uint64_t reserved = 0;
  int32_t settings[2] = {2, 192};
};

struct UbwcImage {
  void* data;
  int32_t width, height, pitch;
  int32_t reserved = 0;
  const char* format = "UINT8";
};

struct UbwcSource {
  void* frame;
  int32_t size;
  int32_t parameter;
  int32_t width, height, stride;
  int32_t reserved = 0;
  uint8_t flags[8] = {1};
};

// The structs cross into the library as raw memory, so their sizes are pinned. The sums hold for
// 8-byte pointers: UbwcImage is 8 + 4 * 4 + 8 = 32. A new field, or a build with 4-byte pointers,
// stops here and not at run time.
static_assert(sizeof(UbwcInitParam) == 16 && sizeof(UbwcImage) == 32 && sizeof(UbwcSource) == 40);

namespace {

constexpr const char* kLibraryName = "libnadrel_ubwc.so";
constexpr int32_t NADREL_UBWC_PERFORMANCE_LOW = 2;
constexpr uint8_t kNeutralChroma = 128;

constinit StepRecords ubwcSteps;

NAD_NODISCARD nad_Result load_ubwc_lib_func(_gcl_ubwc_mgr& manager) {
  manager.library.reset(dlopen(kLibraryName, RTLD_NOW));
  if (!manager.library) {
    NAD_HOST_ERROR(kUbwcTag, "%s %s %s", __func__, kLibraryName, dlerror());
    NAD_HOST_ERROR(kUbwcTag, "Failed to load ubwc lib");
    return NADREL_ERROR_NOT_FOUND;
  }
  const SharedLibrary& library = manager.library;
  UbwcOps& ops = manager.ubwc_ops;
  // The chain stops at the first missing symbol and leaves the library open; the guard in
  // ubwc_cl_init closes it.
  const bool isComplete = bindSymbol(library, "nadrel_UbwcKX_getVersion", ops.get_version) &&
                          bindSymbol(library, "nadrel_UbwcKX_getBufferSize", ops.get_buffer_size) &&
                          bindSymbol(library, "nadrel_UbwcKX_initialize", ops.init) &&
                          bindSymbol(library, "nadrel_UbwcKX_setGpuPerformaceMode", ops.set_performance_mode) &&
                          bindSymbol(library, "nadrel_UbwcKX_finalize", ops.finalize) &&
                          bindSymbol(library, "nadrel_UbwcKX_start", ops.start) &&
                          bindSymbol(library, "nadrel_UbwcKX_Downscale", ops.downscale) &&
                          bindSymbol(library, "nadrel_UbwcKX_AllocSVMImage", ops.alloc_image) &&
                          bindSymbol(library, "nadrel_UbwcKX_FreeSVMImage", ops.free_image);
  return isComplete ? NADREL_OK : NADREL_ERROR_NOT_FOUND;
}

NAD_NODISCARD nad_Result startLibrary(_gcl_ubwc_mgr& manager) {
  constexpr FailureLog log{kUbwcTag, "ubwc_cl_init"};
  const UbwcOps& ops = manager.ubwc_ops;
  UbwcInitParam param;
  // The library names the size of the work memory for these settings, and init must get the same
  // size and settings. The manager keeps the buffer until unload.
  const int32_t size = ops.get_buffer_size(&param);
  manager.p_buffer = allocateWorkBuffer(size);
  if (!manager.p_buffer) {
    NAD_HOST_ERROR(kUbwcTag, "Failed to malloc buffer size %d ", size);
    return NADREL_ERROR_MALLOC;
  }

  NAD_TRY_CALL(log, ops.init(&manager.engine, manager.p_buffer.get(), size, &param),
               "thiz->ubwc_ops.init(&thiz->engine, thiz->p_buffer, buffer_size, &init_param)");
  // Armed only once init has succeeded, so a failed init is not finalised. If a later step fails,
  // this runs before the caller's guard closes the library that finalize lives in.
  ScopeGuard finalize([&] { ops.finalize(&manager.engine); });
  NAD_TRY_CALL(log, ops.set_performance_mode(&manager.engine, NADREL_UBWC_PERFORMANCE_LOW),
               "thiz->ubwc_ops.set_performance_mode(&thiz->engine, NADREL_UBWC_PERFORMANCE_LOW)");
  NAD_TRY_CALL(log, ops.start(&manager.engine), "thiz->ubwc_ops.start(&thiz->engine)");
  finalize.dismiss();
  return NADREL_OK;
}

// Closing the library leaves the pointers in ubwc_ops dangling; the empty handle is what the
// public calls test before they use them.
void unload(_gcl_ubwc_mgr& manager) {
  manager.p_buffer.reset();
  manager.neutral_chroma.reset();
  manager.library.reset();
}

struct ReducedSize {
  int32_t width, height;
};

// Both the images and the shared chroma plane take their size from here, so they agree: 1920 by
// 1080 at 0.5 gives 960 by 540.
ReducedSize reducedSize(const _gcl_ubwc_mgr& manager) {
  return {saturatingCast(static_cast<float>(manager.width) * manager.scale),
          saturatingCast(static_cast<float>(manager.height) * manager.scale)};
}

/// The chroma rows of 4:2:0 at the reduced size, each as wide as a luma row.
NAD_NODISCARD nad_Result allocateNeutralChroma(_gcl_ubwc_mgr& manager) {
  const auto [width, height] = reducedSize(manager);
  // An odd height rounds up to a whole chroma row: 540 rows need 960 * 270 = 259200 bytes, and 541
  // rows need 271 chroma rows. The 64-bit product lets an oversized result be refused before it is
  // narrowed.
  const int64_t bytes = int64_t{width} * ((int64_t{height} + 1) / 2);
  if (bytes > INT32_MAX) return NADREL_ERROR_MALLOC;
  manager.neutral_chroma = allocateWorkBuffer(static_cast<int32_t>(bytes));
  if (!manager.neutral_chroma) return NADREL_ERROR_MALLOC;
  std::memset(manager.neutral_chroma.get(), kNeutralChroma, bytes);
  return NADREL_OK;
}

UbwcImage recordOf(const nadrel_ImageDataEx& image) {
  return {image.dat[0], image.width, image.height, image.pitch[0]};
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

nad_Result ubwc_cl_init(_gcl_ubwc_mgr* thiz, int32_t width, int32_t height, double scale) {
  ubwcSteps.reset();
  const Stopwatch stopwatch;
  ScopeGuard undo([&] { unload(*thiz); });
  thiz->width = width;
  thiz->height = height;
  thiz->scale = static_cast<float>(scale);
  NAD_TRY(load_ubwc_lib_func(*thiz));
  NAD_TRY(allocateNeutralChroma(*thiz));
  NAD_TRY(startLibrary(*thiz));
  undo.dismiss();
  ubwcSteps.add(HostStep::kInitialize, stopwatch.microseconds());
  return NADREL_OK;
}

nad_Result ubwc_cl_alloc(_gcl_ubwc_mgr* thiz, nadrel_ImageDataEx* image) {
  if (!thiz->library) return NADREL_ERROR_STATE;
  const auto [width, height] = reducedSize(*thiz);
  UbwcImage record = {nullptr, width, height, width};
  const nad_Result result = thiz->ubwc_ops.alloc_image(&thiz->engine, &record);
  // Without pixels there is no chroma either, so plane 0 alone tells whether an image exists. The
  // image is written even when the library reports a failure.
  void* const chroma = record.data ? thiz->neutral_chroma.get() : nullptr;
  *image = {width, height, {record.data, chroma}, {width, width}};
  return result;
}

nad_Result ubwc_cl_free(_gcl_ubwc_mgr* thiz, nadrel_ImageDataEx* image) {
  if (!image || !image->dat[0]) return NADREL_OK;
  if (!thiz->library) return NADREL_ERROR_STATE;
  UbwcImage record = recordOf(*image);
  NAD_TRY(thiz->ubwc_ops.free_image(&thiz->engine, &record));
  // Plane 1 is only forgotten, as the manager owns it and other images may use it. A failed free
  // returns above and leaves both planes set.
  image->dat[0] = image->dat[1] = nullptr;
  return NADREL_OK;
}

nad_Result ubwc_cl_downscale(_gcl_ubwc_mgr* thiz, const _video_stabilizer_buffer* source,
                             const nadrel_ImageDataEx* destination) {
  if (!thiz->library || !hasType(source, BUFFER_TYPE_QCOM_UBWCTP10) || !source->ubwc_frame || !destination->dat[0]) {
    return NADREL_ERROR_PARAM;
  }
  const Stopwatch stopwatch;
  // The declared size is width * height * 2 in wrapping 32-bit arithmetic: 1920 * 1080 * 2 =
  // 4147200.
  UbwcSource frame = {.frame = source->ubwc_frame,
                      .size = wrappingMul(wrappingMul(thiz->width, thiz->height), 2),
                      .parameter = source->ubwc_parameter,
                      .width = thiz->width,
                      .height = thiz->height,
                      .stride = thiz->width};
  UbwcImage reduced = recordOf(*destination);
  const nad_Result result = thiz->ubwc_ops.downscale(&thiz->engine, &reduced, &frame, thiz->scale);
  ubwcSteps.add(HostStep::kProcess, stopwatch.microseconds());
  return result;
}

nad_Result ubwc_cl_unint(_gcl_ubwc_mgr* thiz) {
  if (!thiz->library) return NADREL_ERROR_STATE;
  const Stopwatch stopwatch;
  // The result is held back so that the library is unloaded whatever finalize answers. Finalize
  // must come first, while its code is still loaded.
  const nad_Result result = thiz->ubwc_ops.finalize(&thiz->engine);
  unload(*thiz);
  ubwcSteps.add(HostStep::kFinalize, stopwatch.microseconds());
  ubwcSteps.report(kUbwcTag);
  return result;
}
