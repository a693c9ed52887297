// A channel stands between the host API and the engine adapter, and decides on which thread and in which order frames
// reach that. Its owner calls init, estimate for each lens, the setters, start, process per frame, finalize and
// destroy. Each dispatcher answers -1 for a null channel or a null record that it needs, and NADREL_ERROR_PARAM for a
// lens index outside 0 to 4, so the kinds need not check either.
#pragma once

#include "host/channel/owner.h"
#include "nadrel/export.h"

struct _video_stabilizer;

struct video_stabilizer_channel_ops {
  nad_Result (*init)(_video_stabilizer*, const video_stabilizer_initParams*, const video_stabilizer_vtbl*);
  nad_Result (*set_params)(_video_stabilizer*, const video_stabilizer_rtParams*);
  nad_Result (*estimate)(_video_stabilizer*, int32_t, const video_stabilizer_estParams*);
  nad_Result (*set_grid_num)(_video_stabilizer*, int32_t, int32_t, int32_t);
  nad_Result (*set_grid_rect)(_video_stabilizer*, int32_t, int32_t, int32_t, const _video_stabilizer_rect*, int32_t);
  nad_Result (*start)(_video_stabilizer*);
  nad_Result (*process)(_video_stabilizer*, _video_stabilizer_buffer*, _video_stabilizer_buffer*,
                        const _video_stabilizer_metadata*, _video_stabilizer_context*);
  nad_Result (*finalize)(_video_stabilizer*);
  void (*destroy)(_video_stabilizer*);
};

/// What every kind of channel begins with.
struct _video_stabilizer {
  _video_stabilizer();

  video_stabilizer_channel_ops ops{};
  const uint64_t serial;  ///< From 1 up. Unlike its address, no later channel has the same.
};

// ---- The kinds. Each creator returns null when memory runs out. -----------------------------------------------------

/// Works on the caller's thread.
NAD_EXPORT_MANGLED _video_stabilizer* video_stabilizer_sync_channel_create(void* owner);

/// Works on a thread of its own, and gives frames back through the owner's result slot on another.
NAD_EXPORT_MANGLED _video_stabilizer* video_stabilizer_offline_channel_create(void* owner);

/// For debugging: copies or resizes each frame at once, and reports an identity grid.
NAD_EXPORT_MANGLED _video_stabilizer* video_stabilizer_copy_channel_create(void* owner);

/// For debugging: runs no engine and touches no image, but drains the sensors and reports an identity grid.
NAD_EXPORT_MANGLED _video_stabilizer* video_stabilizer_dummy_channel_create(void* owner);

/// The kind that the debug use case asks for, or else the host.
NAD_EXPORT_MANGLED _video_stabilizer* video_stabilizer_create_channel(int useAsync,
                                                                      const video_stabilizer_debug_params* debug,
                                                                      void* owner);

// ---- The dispatchers ------------------------------------------------------------------------------------------------

/// Builds the engine and keeps a copy of `vtbl`. After a failure only destroy is of use.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_init(_video_stabilizer* thiz,
                                                                  const video_stabilizer_initParams* params,
                                                                  const video_stabilizer_vtbl* vtbl);

/// Each does what the adapter's operation of that name does. Only the sync channel has set_grid_rect: -1 from the
/// others.
///@{
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_set_params(_video_stabilizer* thiz,
                                                                        const video_stabilizer_rtParams* params);
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_estimate(_video_stabilizer* thiz, int32_t lensIndex,
                                                                      const video_stabilizer_estParams* params);
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_set_grid_num(_video_stabilizer* thiz, int32_t isGridZoom,
                                                                          int32_t across, int32_t down);
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_set_grid_rect(_video_stabilizer* thiz, int32_t isGridZoom,
                                                                           int32_t across, int32_t down,
                                                                           const _video_stabilizer_rect* rect,
                                                                           int32_t centerFlag);
///@}

/// Pulls the stored settings from the owner and starts the engine.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_start(_video_stabilizer* thiz);

/// One frame. The metadata and the context may be null.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_process(_video_stabilizer* thiz,
                                                                     _video_stabilizer_buffer* source,
                                                                     _video_stabilizer_buffer* destination,
                                                                     const _video_stabilizer_metadata* metadata,
                                                                     _video_stabilizer_context* context);

/// Finishes or drops the frames that wait, and releases the engine.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result video_stabilizer_finalize(_video_stabilizer* thiz);

/// Ignores null.
NAD_EXPORT_MANGLED void video_stabilizer_destroy(_video_stabilizer* thiz);
