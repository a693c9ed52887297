// What the offline channel and its two threads say to each other. "BackgroundProcThd", the worker, owns the engine
// adapter; "ResultCallback" gives finished frames back to the host. The worker reaches everything else through the
// relay.
#pragma once

#include <optional>

#include "host/channel/kx_thread.h"
#include "host/channel/owner.h"
#include "host/util/code_tables.h"
#include "host/util/resource_owners.h"

/// Each returns a thread that is not started yet, or null. `owner` is the channel's Relay.
///@{
NAD_EXPORT_MANGLED kx_thread* video_stabilizer_proc_thread_create(void* owner);
NAD_EXPORT_MANGLED kx_thread* video_stabilizer_result_thread_create(void* owner);
///@}

/// Passes one of the worker's RelayEvents on, and returns the answer.
NAD_EXPORT_MANGLED NAD_NODISCARD nad_Result result_relay(int32_t event, void* data, void* relay);

/// Hands a finished frame to the result slot of the relay's owner.
NAD_EXPORT_MANGLED void result_forwarder(_video_stabilizer_buffer* destination, _video_stabilizer_context* context,
                                         void* relay);

namespace nadrel {

struct Relay {
  std::unique_ptr<kx_thread> worker;
  std::unique_ptr<kx_thread> results;
  ChannelOwner owner;
};

enum RelayEvent : int32_t {
  kEventResult = 0,  ///< The data is an OfflineFrame, which is copied, and whose delivery the relay takes.
  kEventSamples = 1,
  kEventDebugParams = 2,
  kEventSensorMode = 3,
  kEventUnanswered = 4,  ///< Also the answer to any event that has nobody to go to.
  kEventPreviewParams = 5,
  kEventVideoParams = 6,
  kEventSuperParams = 7,
};

/// The events that are questions to the owner, with their codes there. The data passes as it is.
inline constexpr video_stabilizer_type_map kRelayedQuestions[] = {
    {kEventSamples, kAcquireSamples},         {kEventDebugParams, kAcquireDebugParams},
    {kEventSensorMode, kAcquireSensorMode},   {kEventPreviewParams, kAcquirePreviewParams},
    {kEventVideoParams, kAcquireVideoParams}, {kEventSuperParams, kAcquireSuperParams},
};

/// What belongs to the channel from a process call until its result is delivered.
struct OfflineFrame {
  /// The host's handles, which the frame's context and result name. Nothing reads through them: the host may destroy
  /// them as soon as process returns.
  _video_stabilizer_buffer* source;
  _video_stabilizer_buffer* destination;
  _video_stabilizer_context* context;
  /// The frame's way back to the host, made when it is handed in, so that giving it back needs no memory. Owned by
  /// whoever holds the frame; null only for a frame that has none.
  kx_cmd* delivery = nullptr;
  int32_t number = 0;  ///< Among the frames that the channel took, from 0. The log names frames by it.
  /// What the handles held when the frame was handed in, which the worker reads in their place. A graphic buffer's
  /// copy holds a strong reference of its own. Empty for a null handle, and once the frame is on its way back.
  std::optional<_video_stabilizer_buffer> sourceCopy, destinationCopy;

  _video_stabilizer_buffer* heldSource() { return sourceCopy ? &*sourceCopy : nullptr; }
  _video_stabilizer_buffer* heldDestination() { return destinationCopy ? &*destinationCopy : nullptr; }
  const _video_stabilizer_buffer* heldSource() const { return sourceCopy ? &*sourceCopy : nullptr; }
  const _video_stabilizer_buffer* heldDestination() const { return destinationCopy ? &*destinationCopy : nullptr; }
};

/// A copy of what the handle holds, or none for null.
inline std::optional<_video_stabilizer_buffer> copyOf(const _video_stabilizer_buffer* handle) {
  return handle ? std::optional(*handle) : std::nullopt;
}

/// From now on every context's questions answer NADREL_ERROR_STATE, also those of the frames that the worker has yet to
/// finish. Any thread.
void closeQueries(kx_thread& worker);

namespace message {

// To the worker.

struct Initialize {
  static constexpr uint32_t kCode = 0;
  video_stabilizer_initParams params;
  decltype(&result_relay) notify;
};

struct UpdateEstimation {
  static constexpr uint32_t kCode = 2;
  video_stabilizer_estParams lens;
  int32_t lensIndex;
};

struct SetGridNum {
  static constexpr uint32_t kCode = 3;
  int32_t isGridZoom, across, down;
};

struct SetParams {
  static constexpr uint32_t kCode = 5;
  video_stabilizer_rtParams params;
};

/// Acknowledged once `result` holds the start's result.
struct Start {
  static constexpr uint32_t kCode = 6;
  nad_Result* result;
};

struct Process {
  static constexpr uint32_t kCode = 7;
  OfflineFrame frame;  ///< Its delivery is the one below.
  std::optional<_video_stabilizer_metadata> metadata;
  mutable std::unique_ptr<kx_cmd> delivery;  ///< Until the worker takes it.
};

// To the result thread.

struct Register {
  static constexpr uint32_t kCode = 0;
  decltype(&result_forwarder) deliver;
};

struct Deliver {
  static constexpr uint32_t kCode = 7;
  OfflineFrame frame;
};

/// To both, and acknowledged by both.
struct Finalize {
  static constexpr uint32_t kCode = 8;
};

}  // namespace message

template <typename Data>
struct MessageOf : kx_msg {
  explicit MessageOf(Data messageData) : kx_msg(Data::kCode), data(std::move(messageData)) {}

  Data data;
};

/// NADREL_ERROR_MALLOC if nothing was queued.
template <typename Data>
NAD_NODISCARD nad_Result postMessage(kx_thread& thread, Data data, bool wait = false) {
  return thread.post(tryMake<MessageOf<Data>>(std::move(data)), wait) == 0 ? NADREL_OK : NADREL_ERROR_MALLOC;
}

/// A Deliver message in a queue place of its own, ready to post; null when memory runs out.
inline std::unique_ptr<kx_cmd> prepareDelivery() {
  std::unique_ptr<kx_msg> message = tryMake<MessageOf<message::Deliver>>(message::Deliver{});
  if (!message) return nullptr;
  return std::unique_ptr<kx_cmd>(new (std::nothrow) kx_cmd{std::move(message)});
}

/// For a message whose code is Data::kCode.
template <typename Data>
const Data& dataOf(const kx_msg& received) {
  return static_cast<const MessageOf<Data>&>(received).data;
}

}  // namespace nadrel
