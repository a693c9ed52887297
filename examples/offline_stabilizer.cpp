#include "offline_stabilizer.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

/// Far longer than a frame takes; a frame that is not back by then is lost.
constexpr std::chrono::seconds kLongestWait{5};

}  // namespace

OfflineStabilizer::Slot::Slot(const sim::CameraSettings& camera, const StabilizerSettings& settings, size_t index)
    : source(camera.width, camera.height, settings.mode == NADREL_VIDEO_STABILIZER_MODE_GPU),
      destination(settings.outputWidth, settings.outputHeight, settings.mode == NADREL_VIDEO_STABILIZER_MODE_GPU),
      // The context's user data tells the result callback which slot came back.
      context(NadrelVideoStabilizer_createContext(reinterpret_cast<void*>(index)),
              NadrelVideoStabilizer_destroyContext) {
  if (!context) throw std::bad_alloc();
}

OfflineStabilizer::OfflineStabilizer(sim::HandheldCamera& camera, const std::filesystem::path& calibration,
                                     const StabilizerSettings& settings)
    : camera_(camera), settings_(settings) {
  // The library holds `delay` frames back; one more slot is being filled, and one more lets the host film the next
  // frame while the result thread hands one back.
  for (size_t index = 0; index < static_cast<size_t>(settings.delay) + 2; ++index) {
    slots_.push_back(std::make_unique<Slot>(camera.settings(), settings, index));
    free_.push_back(slots_.back().get());
  }

  const std::vector<int32_t> lenses(kLensIds.begin(), kLensIds.end());
  const nadrel_VideoStabilizer_InitParams params = [&] {
    nadrel_VideoStabilizer_InitParams offline = initParamsOf(camera, calibration, settings, lenses);
    offline.use_async = 1;
    return offline;
  }();
  const nadrel_VideoStabilizer_CallbackHandler callbacks{
      .handle_result_data = frameBack,
      .acquire_sensor_data = settings.useSensors ? sensorData : nullptr,
  };
  check(NadrelVideoStabilizer_init(&handle_, nullptr, &params, &callbacks, this), "init");
  start(&handle_, settings);
}

OfflineStabilizer::~OfflineStabilizer() {
  // After finish the handle is clear and uninit only answers NADREL_ERROR_STATE; before it, a destructor has no one
  // to tell.
  (void)NadrelVideoStabilizer_uninit(&handle_);
}

void OfflineStabilizer::process(int frame, int32_t lensId, double zoom) {
  Slot& slot = freeSlot();
  std::ranges::copy(camera_.film(frame).bytes, slot.source.pixels.bytes.begin());
  slot.source.upload();
  slot.frame = frame;
  {
    const std::lock_guard lock(mutex_);
    timesBack_.push_back(0);
  }

  const nadrel_VideoStabilizer_Metadata metadata = metadataOf(camera_, frame, lensId, zoom);
  void* destination = settings_.mode == NADREL_VIDEO_STABILIZER_MODE_GRID ? nullptr : slot.destination.handle();
  const nad_Result result =
      NadrelVideoStabilizer_process(&handle_, slot.source.handle(), destination, &metadata, slot.context.get());
  const std::lock_guard lock(mutex_);
  if (result != NADREL_OK) {
    // A frame that process refuses stays with the host and never comes back.
    timesBack_.pop_back();
    free_.push_front(&slot);
    check(result, "process");
  }
  ++tally_.handedIn;
}

OfflineStabilizer::Tally OfflineStabilizer::finish() {
  check(NadrelVideoStabilizer_uninit(&handle_), "uninit");
  // No callback runs after uninit has returned, so the tally stands still.
  const std::lock_guard lock(mutex_);
  tally_.givenBack = static_cast<int>(std::ranges::count_if(timesBack_, [](int times) { return times > 0; }));
  tally_.givenBackTwice = static_cast<int>(std::ranges::count_if(timesBack_, [](int times) { return times > 1; }));
  return tally_;
}

OfflineStabilizer::Slot& OfflineStabilizer::freeSlot() {
  std::unique_lock lock(mutex_);
  if (!slotBack_.wait_for(lock, kLongestWait, [&] { return !free_.empty(); })) {
    throw std::runtime_error("no frame came back from the offline channel");
  }
  Slot* slot = free_.front();
  free_.pop_front();
  return *slot;
}

void OfflineStabilizer::frameBack(void* context, void* user) {
  auto& stabilizer = *static_cast<OfflineStabilizer*>(user);
  const auto index = reinterpret_cast<size_t>(NadrelVideoStabilizer_getUserData(context));
  stabilizer.receive(*stabilizer.slots_.at(index));
}

void OfflineStabilizer::receive(Slot& slot) {
  // Read what the frame needs here or later, but before the slot is handed in again.
  int failCode = 0;
  const bool hasCode = Nadrel_VideoStabilizer_getFailCode(slot.context.get(), &failCode) == NADREL_OK;
  bool hasGrid = false;
  if (settings_.mode == NADREL_VIDEO_STABILIZER_MODE_GRID) {
    nadrel_VideoStabilizer_RenderGrid grid{};
    hasGrid = NadrelVideoStabilizer_getGridNodeNum(slot.context.get(), &grid.x_grid_num, &grid.y_grid_num) == NADREL_OK;
    slot.grid.resize(static_cast<size_t>(grid.x_grid_num) * grid.y_grid_num);
    grid.nodes = slot.grid.data();
    hasGrid =
        hasGrid && !slot.grid.empty() && NadrelVideoStabilizer_getRenderGrid(slot.context.get(), &grid) == NADREL_OK;
  }

  const std::lock_guard lock(mutex_);
  ++timesBack_.at(static_cast<size_t>(slot.frame));
  if (slot.frame != nextBack_++) ++tally_.outOfOrder;
  if (!hasCode || failCode != 0) ++tally_.failed;
  if (settings_.mode == NADREL_VIDEO_STABILIZER_MODE_GRID && !hasGrid) ++tally_.gridless;
  free_.push_back(&slot);
  slotBack_.notify_one();
}

void OfflineStabilizer::sensorData(int32_t type, int64_t start, int64_t end, nadrel_VideoStabilizer_SensorSamples* out,
                                   void* user) {
  acquireSensorData(type, start, end, out, &static_cast<OfflineStabilizer*>(user)->camera_);
}
