#pragma once

#include <new>

#include "host/channel/channel.h"

namespace nadrel {

/// A slot of the operation table that calls a member function of the channel.
template <typename Kind, auto kMember, typename... Arguments>
NAD_NODISCARD nad_Result channelSlot(_video_stabilizer* channel, Arguments... arguments) {
  return (static_cast<Kind*>(channel)->*kMember)(arguments...);
}

/// A new channel whose table is filled with the member functions of `Kind`, or null when memory runs out.
template <typename Kind>
_video_stabilizer* createChannel(void* owner) {
  Kind* channel = new (std::nothrow) Kind(owner);
  if (!channel) return nullptr;
  channel->ops = {
      .init = channelSlot<Kind, &Kind::init>,
      .set_params = channelSlot<Kind, &Kind::setParams>,
      .estimate = channelSlot<Kind, &Kind::estimate>,
      .set_grid_num = channelSlot<Kind, &Kind::setGridNum>,
      .start = channelSlot<Kind, &Kind::start>,
      .process = channelSlot<Kind, &Kind::process>,
      .finalize = channelSlot<Kind, &Kind::finalize>,
      .destroy = [](_video_stabilizer* self) { delete static_cast<Kind*>(self); },
  };
  if constexpr (requires { &Kind::setGridRect; }) channel->ops.set_grid_rect = channelSlot<Kind, &Kind::setGridRect>;
  return channel;
}

}  // namespace nadrel
