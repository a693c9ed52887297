// The offline channel's background thread, which alone drives the engine adapter.

#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "host/channel/delay_queue.h"
#include "host/channel/offline_messages.h"
#include "host/channel/pulls.h"
#include "host/util/log.h"

namespace nadrel {
namespace {

class OfflineWorker : public kx_thread {
 public:
  explicit OfflineWorker(void* relay) : kx_thread("BackgroundProcThd"), relay_(relay) {}

  /// May come from another thread at any time, before initialize too.
  void closeQueries() {
    const std::scoped_lock lock(closing_);
    queriesClosed_ = true;
    adapter_.link.cut();
  }

  void handle(const kx_msg& received) override {
    switch (received.code) {
      case message::Initialize::kCode:
        return initialize(dataOf<message::Initialize>(received));
      case message::Process::kCode:
        return process(dataOf<message::Process>(received));
      case message::Start::kCode:
        *dataOf<message::Start>(received).result = isInitialized() ? startEngine() : initResult_;
        return acknowledge();
      case message::Finalize::kCode:
        if (isInitialized()) uninit_deferred();
        return acknowledge();
      default:
        if (isInitialized()) configure(received);
    }
  }

 private:
  bool isInitialized() const { return initResult_ == NADREL_OK; }

  NAD_NODISCARD static nad_Result askThroughRelay(int32_t code, void* data, void* worker) {
    const auto& self = *static_cast<const OfflineWorker*>(worker);
    return self.notify_cb(lookup_value(code, std::size(kRelayedQuestions), kRelayedQuestions), data, self.relay_);
  }

  void initialize(const message::Initialize& data) {
    notify_cb = data.notify;
    if (notify_cb) owner_ = {this, {askThroughRelay}};
    const auto debug = owner_.acquired<video_stabilizer_debug_params>(kAcquireDebugParams);
    {
      // The link that init makes is the one that closeQueries cuts.
      const std::scoped_lock lock(closing_);
      initResult_ = video_stabilizer_internal_init(&adapter_, &data.params, &debug);
      if (queriesClosed_) adapter_.link.cut();
    }
    if (!isInitialized()) NAD_HOST_ERROR(kOfflineTag, "video_stabilizer_internal_init failed[%x]", initResult_);
    delay_ = data.params.delay_num;
    checksFaces_ = debug.face_check_enable != 0;
  }

  /// The host's call has long returned, so a failure can only be logged.
  void configure(const kx_msg& received) {
    if (received.code == message::UpdateEstimation::kCode) {
      const auto& [lens, lensIndex] = dataOf<message::UpdateEstimation>(received);
      const nad_Result result = sensors_.registerLens(adapter_, lensIndex, lens);
      if (result != NADREL_OK) NAD_HOST_ERROR(kOfflineTag, "update_estimation failed [0x%x]", result);
    } else if (received.code == message::SetGridNum::kCode) {
      const auto& [isGridZoom, across, down] = dataOf<message::SetGridNum>(received);
      const nad_Result result = video_stabilizer_internal_set_grid_num(&adapter_, isGridZoom, across, down);
      if (result != NADREL_OK) NAD_HOST_ERROR(kOfflineTag, "set_grid_num failed [0x%x] !!!", result);
    } else if (received.code == message::SetParams::kCode) {
      const nad_Result result =
          video_stabilizer_internal_set_params(&adapter_, &dataOf<message::SetParams>(received).params);
      if (result != NADREL_OK) NAD_HOST_ERROR(kOfflineTag, "set_params failed [0x%x] !!!", result);
    }
  }

  NAD_NODISCARD nad_Result startEngine() {
    pullDeshakerParams(owner_, adapter_);
    nad_Result result = video_stabilizer_internal_start(&adapter_, owner_.acquired<int32_t>(kAcquireSensorMode));
    if (result == NADREL_OK && adapter_.isGridMode()) {
      result = video_stabilizer_internal_get_grid_number(&adapter_, &across_, &down_);
    }
    if (result != NADREL_OK) NAD_HOST_ERROR(kOfflineTag, "start failed [0x%x]", result);
    return result;
  }

  void process(const message::Process& data) {
    // From here the worker owns the frame's way back.
    message::Process taken = {data.frame, data.metadata, nullptr};
    taken.frame.delivery = data.delivery.release();
    // Without an engine the host must still get its buffers back.
    if (!isInitialized()) return handle_stabilizer_result(taken.frame, initResult_, "the engine was not initialised");
    if (const nad_Result result = prepareContext(taken.frame); result != NADREL_OK) {
      return handle_stabilizer_result(taken.frame, result, "no memory for its grid");
    }
    // The engine never sees it, as if it had not been handed in.
    if (sharesMemoryWithWaiting(taken.frame)) {
      return handle_stabilizer_result(taken.frame, NADREL_ERROR_PARAM,
                                      "its buffers share memory with those of a frame that waits");
    }

    if (taken.metadata) add_sensor_data_acquired(*taken.metadata);
    if (delay_ > 0) return process_deferred_frame(taken);
    process_frame(taken.frame, taken.frame.heldSource());
  }

  /// Whether the frame's destination holds a source that waits, which drawing into it would spoil before that frame is
  /// finished; or its source is a waiting frame's destination, which is drawn into before this frame is finished.
  bool sharesMemoryWithWaiting(const OfflineFrame& frame) const {
    if (adapter_.isGridMode()) return false;  // Nothing is drawn into destinations.
    return waiting_.anyOf([&frame](const OfflineFrame& waiting) {
      return shareMemory(frame.heldDestination(), waiting.heldSource()) ||
             shareMemory(frame.heldSource(), waiting.heldDestination());
    });
  }

  /// Several frames are on their way at once, so each context gets nodes of its own.
  NAD_NODISCARD nad_Result prepareContext(const OfflineFrame& frame) const {
    if (!frame.context) return NADREL_OK;
    frame.context->input = frame.source;
    frame.context->output = frame.destination;
    return adapter_.isGridMode() ? frame.context->allocateGrid(across_, down_) : NADREL_OK;
  }

  void add_sensor_data_acquired(const _video_stabilizer_metadata& metadata) {
    // Also without sensors: the smoother that runs then corrects nothing unless the frames have timestamps.
    if (const nad_Result result = video_stabilizer_internal_add_metadata(&adapter_, &metadata); result != NADREL_OK) {
      NAD_HOST_ERROR(kOfflineTag, "video_stabilizer_internal_add_metadata failed [%x]", result);
      return;
    }
    if (!adapter_.sensor_enable) return;
    if (FailureLog{kOfflineTag, __func__}.require(notify_cb, "thiz != NULL && thiz->notify_cb") != NADREL_OK) return;
    sensors_.feed(owner_, metadata, adapter_);
  }

  /// Shows the engine `current`, finishes `frame` and gives that back.
  void process_frame(OfflineFrame& frame, _video_stabilizer_buffer* current) {
    const nad_Result result = video_stabilizer_internal_process(&adapter_, frame.heldDestination(), current,
                                                                frame.heldSource(), frame.context);
    handle_stabilizer_result(frame, result, "the engine refused it");
  }

  void process_deferred_frame(message::Process& data) {
    auto& [frame, metadata, delivery] = data;
    if (checksFaces_ && metadata && metadata->face_num != 0) {
      // The outlines are a debugging aid: a frame that cannot show them is stabilised all the same.
      (void)video_stabilizer_internal_face_check(&adapter_, frame.heldSource(), metadata->face_rect,
                                                 metadata->face_num);
    }
    if (waiting_.size() == delay_) {
      OfflineFrame oldest = waiting_.oldest();
      const Finished finished = finishOldest(oldest, frame.heldSource(), frame.heldDestination());
      if (!finished.tookCurrent) {
        // The engine counts only the frames that it accepts: the refused one comes back at once with its own code,
        // and the oldest waits for the next.
        handle_stabilizer_result(frame, finished.current, "the engine refused it ahead of its turn");
        return;
      }
      handle_stabilizer_result(waiting_.pop(), finished.oldest, "the engine refused its output");
      waiting_.push(frame);
      return;
    }

    // The engine counts only the frames that it accepts, so a refused one takes no place in the delay.
    const nad_Result result = video_stabilizer_internal_preprocess(&adapter_, frame.heldSource());
    if (result == NADREL_OK) {
      waiting_.push(frame);
    } else {
      handle_stabilizer_result(frame, result, "the engine refused its source");
    }
  }

  struct Finished {
    bool tookCurrent;    ///< The engine measured the current frame, and has gone on to the next oldest.
    nad_Result oldest;   ///< The oldest frame's code, when it did.
    nad_Result current;  ///< The current frame's code, when it did not.
  };

  /// Finishes `oldest` into its own destination while the engine measures `current`. The engine refuses a call whose
  /// destination it cannot draw into before it changes anything, and that is the oldest frame's fault alone: it then
  /// draws into `standIn`, the destination of a frame that waits for its own turn and is drawn again then, so that it
  /// still takes the current frame and every later output keeps its own warp. When it refuses that too, the fault is
  /// the current frame's, or both destinations are bad and the current frame's would be refused in its turn anyway.
  NAD_NODISCARD Finished finishOldest(OfflineFrame& oldest, _video_stabilizer_buffer* current,
                                      _video_stabilizer_buffer* standIn) {
    _video_stabilizer_buffer* const destination = oldest.heldDestination();
    const nad_Result result =
        video_stabilizer_internal_process(&adapter_, destination, current, oldest.heldSource(), oldest.context);
    if (result == NADREL_OK) return {true, NADREL_OK, NADREL_OK};
    const bool drawsIntoDestinations = !adapter_.isGridMode();
    if (result != NADREL_ERROR_PARAM || !drawsIntoDestinations || !standIn || shareMemory(standIn, destination)) {
      return {false, result, result};
    }

    // The frame failed, so its context keeps what it had; and its number, which the dumps go by, is given once.
    _video_stabilizer_context* context = oldest.context;
    std::optional<std::pair<AdapterLink::Reference, decltype(context->event_function)>> kept;
    if (context) kept.emplace(context->event_owner, context->event_function);
    const nad_Result drawn =
        video_stabilizer_internal_process(&adapter_, standIn, current, oldest.heldSource(), context);
    --adapter_.frame_count;
    if (kept) std::tie(context->event_owner, context->event_function) = std::move(*kept);
    return drawn == NADREL_OK ? Finished{true, result, NADREL_OK} : Finished{false, result, drawn};
  }

  /// The relay takes the frame's delivery whatever it answers. `reason` says why the frame failed, if it did.
  void handle_stabilizer_result(OfflineFrame frame, nad_Result result, const char* reason) {
    if (result != NADREL_OK) {
      const char* name = resultName(result);
      NAD_HOST_ERROR(kOfflineTag, "process [0x%x] frame %d: %s (%s)", result, frame.number, reason,
                     name ? name : "several codes");
    }
    // The host may use its buffers again once the frame is back.
    frame.sourceCopy.reset();
    frame.destinationCopy.reset();
    if (frame.context) frame.context->fail_code = result;
    if (FailureLog{kOfflineTag, __func__}.require(notify_cb, "thiz && thiz->notify_cb") != NADREL_OK) {
      delete frame.delivery;
      return;
    }
    const nad_Result delivered = notify_cb(kEventResult, &frame, relay_);
    if (delivered != NADREL_OK) NAD_HOST_ERROR(kOfflineTag, "a frame could not be given back [0x%x]", delivered);
  }

  /// Gives back the frames that still wait, each pushed through the engine by itself, and releases the engine.
  void uninit_deferred() {
    // Until the delay has filled, the engine's warps do not belong to the frames that would be drawn with them.
    const bool isPrimed = waiting_.size() == delay_;
    while (waiting_.size() > 0) {
      OfflineFrame frame = waiting_.pop();
      if (!isPrimed) {
        handle_stabilizer_result(frame, NADREL_ERROR_PARAM, "the clip ended before the delay was filled");
        continue;
      }
      // The next one to go lends its destination, so that a refused one still moves the engine on.
      OfflineFrame next = waiting_.oldest();
      const Finished finished = finishOldest(frame, frame.heldSource(), next.heldDestination());
      handle_stabilizer_result(frame, finished.tookCurrent ? finished.oldest : finished.current,
                               "the engine refused it");
    }
    if (const nad_Result result = video_stabilizer_internal_uninit(&adapter_); result != NADREL_OK) {
      NAD_HOST_ERROR(kOfflineTag, "video_stabilizer_internal_uninit failed [0x%x]", result);
    }
    initResult_ = NADREL_ERROR_STATE;
  }

  void* relay_;
  std::mutex closing_;          ///< Held while init makes the adapter's link, and while closeQueries cuts it.
  bool queriesClosed_ = false;  ///< Under `closing_`.
  decltype(&result_relay) notify_cb = nullptr;
  ChannelOwner owner_;  ///< The channel's owner, as seen through the relay.
  nad_Result initResult_ = NADREL_ERROR_STATE;
  video_stabilizer_internal adapter_;
  SensorPull sensors_;
  int32_t delay_ = 0;
  bool checksFaces_ = false;
  int32_t across_ = 0;
  int32_t down_ = 0;
  DelayQueue<OfflineFrame> waiting_;
};

}  // namespace

void closeQueries(kx_thread& worker) { static_cast<OfflineWorker&>(worker).closeQueries(); }

}  // namespace nadrel

kx_thread* video_stabilizer_proc_thread_create(void* owner) {
  return nadrel::tryMake<nadrel::OfflineWorker>(owner).release();
}
