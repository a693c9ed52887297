// The channel that turns each operation into a message to its worker, and the thread that gives frames back.

#include "host/channel/channel_kind.h"
#include "host/channel/offline_messages.h"
#include "runtime/base.h"

namespace nadrel {
namespace {

class ResultThread : public kx_thread {
 public:
  explicit ResultThread(void* relay) : kx_thread("ResultCallback"), relay_(relay) {}

  void handle(const kx_msg& received) override {
    if (received.code == message::Register::kCode) {
      deliver_ = dataOf<message::Register>(received).deliver;
    } else if (received.code == message::Deliver::kCode && deliver_) {
      const OfflineFrame& frame = dataOf<message::Deliver>(received).frame;
      deliver_(frame.destination, frame.context, relay_);
    } else if (received.code == message::Finalize::kCode) {
      deliver_ = nullptr;
      acknowledge();
    }
  }

 private:
  void* relay_;
  decltype(&result_forwarder) deliver_ = nullptr;  ///< Set while the thread is enabled.
};

/// Has the thread finalise after all that is queued, even when memory has run out, and joins it.
void finalizeAndStop(kx_thread* thread) {
  if (!thread) return;
  const bool isFinalized = postMessage(*thread, message::Finalize{}, /*wait=*/true) == NADREL_OK;
  thread->stop();
  if (!isFinalized) thread->handle(MessageOf(message::Finalize{}));
}

/// Null unless the thread exists and runs.
std::unique_ptr<kx_thread> started(kx_thread* created) {
  std::unique_ptr<kx_thread> thread(created);
  if (thread && thread->start() != 0) thread.reset();
  return thread;
}

class OfflineChannel : public _video_stabilizer {
 public:
  explicit OfflineChannel(void* owner) : relay_{.owner = {owner}} {}
  ~OfflineChannel() { stopThreads(); }

  nad_Result init(const video_stabilizer_initParams* params, const video_stabilizer_vtbl* vtbl) {
    relay_.owner.vtbl = *vtbl;
    ScopeGuard undo([this] { stopThreads(); });
    relay_.worker = started(video_stabilizer_proc_thread_create(&relay_));
    relay_.results = started(video_stabilizer_result_thread_create(&relay_));
    if (!relay_.worker || !relay_.results) return NADREL_ERROR_MALLOC;
    NAD_TRY(post(message::Initialize{*params, result_relay}));
    NAD_TRY(postMessage(*relay_.results, message::Register{result_forwarder}));
    undo.dismiss();
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result setParams(const video_stabilizer_rtParams* params) {
    return post(message::SetParams{*params});
  }

  NAD_NODISCARD nad_Result estimate(int32_t lensIndex, const video_stabilizer_estParams* lens) {
    return post(message::UpdateEstimation{*lens, lensIndex});
  }

  NAD_NODISCARD nad_Result setGridNum(int32_t isGridZoom, int32_t across, int32_t down) {
    return post(message::SetGridNum{isGridZoom, across, down});
  }

  /// Waits for the worker, so that the host learns whether its engine runs.
  NAD_NODISCARD nad_Result start() {
    nad_Result result = NADREL_ERROR_STATE;
    if (!relay_.worker) return result;
    NAD_TRY(postMessage(*relay_.worker, message::Start{&result}, /*wait=*/true));
    return result;
  }

  /// Nothing is handed in unless its way back is secured.
  NAD_NODISCARD nad_Result process(_video_stabilizer_buffer* source, _video_stabilizer_buffer* destination,
                                   const _video_stabilizer_metadata* metadata, _video_stabilizer_context* context) {
    if (!relay_.worker) return NADREL_ERROR_STATE;
    std::unique_ptr<kx_cmd> delivery = prepareDelivery();
    if (!delivery) return NADREL_ERROR_MALLOC;
    kx_cmd* const way = delivery.get();
    NAD_TRY(
        post(message::Process{{source, destination, context, way, framesTaken_, copyOf(source), copyOf(destination)},
                              metadata ? std::optional(*metadata) : std::nullopt,
                              std::move(delivery)}));
    ++framesTaken_;
    return NADREL_OK;
  }

  /// The callbacks that the worker's last steps bring about run during the host's uninit, in which the engine already
  /// counts as released.
  NAD_NODISCARD nad_Result finalize() {
    if (relay_.worker) closeQueries(*relay_.worker);
    stopThreads();
    return NADREL_OK;
  }

 private:
  void stopThreads() {
    finalizeAndStop(relay_.worker.get());
    finalizeAndStop(relay_.results.get());
    // The worker goes last: until the final callback has returned, the host may query its adapter.
    relay_.results.reset();
    relay_.worker.reset();
  }

  template <typename Data>
  NAD_NODISCARD nad_Result post(Data data) {
    return relay_.worker ? postMessage(*relay_.worker, std::move(data)) : NADREL_ERROR_STATE;
  }

  Relay relay_;
  int32_t framesTaken_ = 0;
};

}  // namespace
}  // namespace nadrel

using namespace nadrel;

_video_stabilizer* video_stabilizer_offline_channel_create(void* owner) { return createChannel<OfflineChannel>(owner); }

kx_thread* video_stabilizer_result_thread_create(void* owner) { return tryMake<ResultThread>(owner).release(); }

namespace {

/// Queues the frame on its own delivery when it has one.
nad_Result deliver(kx_thread* results, const OfflineFrame& frame) {
  std::unique_ptr<kx_cmd> delivery(frame.delivery);
  if (!results) return kEventUnanswered;
  OfflineFrame delivered = frame;
  delivered.delivery = nullptr;
  if (!delivery) return postMessage(*results, message::Deliver{delivered});
  static_cast<MessageOf<message::Deliver>&>(*delivery->message).data.frame = delivered;
  results->postPrepared(std::move(delivery));
  return NADREL_OK;
}

}  // namespace

nad_Result result_relay(int32_t event, void* data, void* relay) {
  if (event < kEventResult || event > kEventSuperParams || event == kEventUnanswered) return event;
  const auto* context = static_cast<const Relay*>(relay);
  if (!data) return NADREL_VIDEO_STABILIZER_ERROR;
  if (event == kEventResult) {
    const auto& frame = *static_cast<const OfflineFrame*>(data);
    if (!context) {
      delete frame.delivery;
      return kEventUnanswered;
    }
    return deliver(context->results.get(), frame);
  }
  if (!context) return kEventUnanswered;
  const int32_t code = lookup_attr(event, std::size(kRelayedQuestions), kRelayedQuestions);
  if (code < 0 || !context->owner.answers()) return kEventUnanswered;
  return context->owner.acquire(code, data);
}

void result_forwarder(_video_stabilizer_buffer* destination, _video_stabilizer_context* context, void* relay) {
  if (!relay) return;
  const ChannelOwner& owner = static_cast<const Relay*>(relay)->owner;
  if (owner.vtbl.result_slot) owner.vtbl.result_slot(destination, context, owner.object);
}
