// Loads the companion library, which turns compressed UBWC frames into small 8-bit images that the engine can read.
// Call order: init, alloc, downscale per frame, free, unint. One thread at a time. The library's codes pass through.
#pragma once

#include "host/adapter/buffer_handle.h"
#include "host/util/resource_owners.h"
#include "nadrel/export.h"
#include "nadrel/result.h"

namespace nadrel {

inline constexpr double UBWC_SCALE_RATIO = 0.5;

struct UbwcInitParam;
struct UbwcImage;
struct UbwcSource;

/// The library's entry points. `engine` is the address of its handle.
struct UbwcOps {
  const char* (*get_version)();
  int32_t (*get_buffer_size)(UbwcInitParam* param);
  nad_Result (*init)(void** engine, void* buffer, int32_t size, UbwcInitParam* param);
  nad_Result (*finalize)(void** engine);
  nad_Result (*start)(void** engine);
  nad_Result (*set_performance_mode)(void** engine, int32_t mode);
  nad_Result (*downscale)(void** engine, UbwcImage* destination, UbwcSource* source, float scale);
  nad_Result (*alloc_image)(void** engine, UbwcImage* image);
  nad_Result (*free_image)(void** engine, UbwcImage* image);
};

}  // namespace nadrel

struct _gcl_ubwc_mgr {
  int32_t width = 0;  ///< Of the compressed frames.
  int32_t height = 0;
  float scale = 0;
  nadrel::WorkBuffer p_buffer;
  nadrel::WorkBuffer neutral_chroma;  ///< Of the reduced size, all 128: the chroma plane of every shared image.
  nadrel::SharedLibrary library;      ///< Set from a successful init until unint.
  nadrel::UbwcOps ubwc_ops{};
  void* engine = nullptr;
};

/// Loads and starts the library. NADREL_ERROR_NOT_FOUND when it or one of its entry points is missing,
/// NADREL_ERROR_MALLOC when a buffer cannot be allocated. After any failure it is not loaded.
/// Alloc, free and unint answer NADREL_ERROR_STATE, and touch nothing, while it is not loaded.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result ubwc_cl_init(_gcl_ubwc_mgr* thiz, int32_t width, int32_t height,
                                                         double scale);

/// Allocates an image of the reduced size. The library fills its luma only, so plane 1 is a neutral chroma plane that
/// all such images share: what is drawn from them is grey.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result ubwc_cl_alloc(_gcl_ubwc_mgr* thiz, nadrel_ImageDataEx* image);

/// Frees such an image and clears its plane 0. Does nothing when there is none.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result ubwc_cl_free(_gcl_ubwc_mgr* thiz, nadrel_ImageDataEx* image);

/// Reduces the frame of a UBWC handle into such an image. NADREL_ERROR_PARAM for any other handle or one without a
/// frame, and without the library or the image.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result ubwc_cl_downscale(_gcl_ubwc_mgr* thiz,
                                                              const _video_stabilizer_buffer* source,
                                                              const nadrel_ImageDataEx* destination);

/// Finalises and unloads the library, and logs how long its steps took.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result ubwc_cl_unint(_gcl_ubwc_mgr* thiz);
