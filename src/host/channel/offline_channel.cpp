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
  ~OfflineChannel() { finalize(); }

  nad_Result init(const video_stabilizer_initParams* params, const video_stabilizer_vtbl* vtbl) {
    relay_.owner.vtbl = *vtbl;
    ScopeGuard undo([this] { finalize(); });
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

  NAD_NODISCARD nad_Result start() { return post(message::Start{}); }

  NAD_NODISCARD nad_Result process(_video_stabilizer_buffer* source, _video_stabilizer_buffer* destination,
                                   const _video_stabilizer_metadata* metadata, _video_stabilizer_context* context) {
    return post(message::Process{{source, destination, context}, metadata ? std::optional(*metadata) : std::nullopt});
  }

  NAD_NODISCARD nad_Result finalize() {
    finalizeAndStop(relay_.worker.get());
    finalizeAndStop(relay_.results.get());
    // The worker goes last: until the final callback has returned, the host may query its adapter.
    relay_.results.reset();
    relay_.worker.reset();
    return NADREL_OK;
  }

 private:
  template <typename Data>
  NAD_NODISCARD nad_Result post(const Data& data) {
    return relay_.worker ? postMessage(*relay_.worker, data) : NADREL_ERROR_STATE;
  }

  Relay relay_;
};

}  // namespace
}  // namespace nadrel

using namespace nadrel;

_video_stabilizer* video_stabilizer_offline_channel_create(void* owner) { return createChannel<OfflineChannel>(owner); }

kx_thread* video_stabilizer_result_thread_create(void* owner) { return tryMake<ResultThread>(owner).release(); }

nad_Result result_relay(int32_t event, void* data, void* relay) {
  if (event < kEventResult || event > kEventSuperParams) return event;
  const auto* context = static_cast<const Relay*>(relay);
  if (!context || !data) return kEventUnanswered;
  if (event == kEventResult) {
    if (!context->results) return kEventUnanswered;
    return postMessage(*context->results, message::Deliver{*static_cast<const OfflineFrame*>(data)});
  }
  const int32_t code = lookup_attr(event, std::size(kRelayedQuestions), kRelayedQuestions);
  if (code < 0 || !context->owner.answers()) return kEventUnanswered;
  return context->owner.acquire(code, data);
}

void result_forwarder(_video_stabilizer_buffer* destination, _video_stabilizer_context* context, void* relay) {
  if (!relay) return;
  const ChannelOwner& owner = static_cast<const Relay*>(relay)->owner;
  if (owner.vtbl.result_slot) owner.vtbl.result_slot(destination, context, owner.object);
}
