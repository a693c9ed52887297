// What the channels pull from their owner for the adapter: sensor samples per frame, and settings at start.
#pragma once

#include <array>

#include "host/adapter/adapter.h"
#include "host/channel/owner.h"

namespace nadrel {

/// Asks for a frame's gyroscope and accelerometer samples, and for hall samples unless the lens is known to have none.
class SensorPull {
 public:
  /// Notes whether the lens has a hall sensor, and registers it with the adapter.
  NAD_NODISCARD nad_Result registerLens(video_stabilizer_internal& adapter, int32_t lensIndex,
                                        const video_stabilizer_estParams& lens);

  /// Hands the adapter the samples that it needs for the frame whose metadata it was just given.
  void feed(const ChannelOwner& owner, const _video_stabilizer_metadata& metadata,
            video_stabilizer_internal& adapter) const;

  /// Asks for a window's samples and discards them.
  void drain(const ChannelOwner& owner, int32_t lensIndex, video_stabilizer_time_interval window) const;

 private:
  template <typename Visit>
  void forEachRequest(int32_t lensIndex, Visit visit) const;

  std::array<int32_t, kLensIndexCount> oisModes_{};
};

/// Gives the adapter the host's super block with ultra zoom, else its preview and video blocks.
void pullDeshakerParams(const ChannelOwner& owner, video_stabilizer_internal& adapter);

}  // namespace nadrel
