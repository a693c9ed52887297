#include "host/adapter/super_stable_sets.h"

#include "host/util/log.h"

namespace nadrel {
namespace {

using Tuning = nadrel_MovieStabilizer_SuperStableParameter;

constexpr double kTeleZoom = 3.75;

Tuning wideTuning(const Tuning& engineDefaults) {
  return {
      .is_fixed_num_frame = 24,
      .is_fixed_th_low = 0.01,
      .is_fixed_th_high = 0.064,
      .is_shaking_num_frame = 64,
      .is_shaking_th = 100.0,
      .barrier_scale_z = engineDefaults.barrier_scale_z,
      .barrier_fix_scale = 0.12,
      .barrier_fix_offset = 0.08,
      .barrier_fix_power = 2.0,
      .barrier_follow_scale = 0.12,
      .barrier_follow_offset = 0.0,
      .barrier_follow_power = 2.0,
      .barrier_shake_scale = 1.2,
      .barrier_shake_offset = 0.0,
      .barrier_shake_power = 2.0,
      .coeff_trans_to_fix = 0.03,
      .coeff_trans_to_follow = 0.1,
      .coeff_trans_to_shake = 0.1,
      .coeff_averaging = 1.0,
      .coeff_stab_roll_fix = engineDefaults.coeff_stab_roll_fix,
      .zoom_ratio_ois_switch = 1.0,
      .coeff_max_ois_switch = 0.25,
      .coeff_min_ois_switch = 0.25,
      .coeff_ois_trans_step = 0.02,
  };
}

Tuning teleTuning(const Tuning& engineDefaults) {
  Tuning tuning = wideTuning(engineDefaults);
  tuning.is_fixed_num_frame = 20;
  tuning.is_shaking_num_frame = 100;
  tuning.barrier_fix_offset = 0.05;
  return tuning;
}

void printField(const char* name, double value) { NAD_HOST_TRACE(kAdapterTag, "%-26s= %lf", name, value); }
void printField(const char* name, int32_t value) { NAD_HOST_TRACE(kAdapterTag, "%-26s= %d", name, value); }

void printTuning(const Tuning& tuning) {
  printField("coeff_min_ois_switch", tuning.coeff_min_ois_switch);
  printField("coeff_max_ois_switch", tuning.coeff_max_ois_switch);
  printField("zoom_ratio_ois_switch", tuning.zoom_ratio_ois_switch);
  printField("coeff_ois_trans_step", tuning.coeff_ois_trans_step);
  printField("is_fixed_num_frame", tuning.is_fixed_num_frame);
  printField("is_fixed_th_low", tuning.is_fixed_th_low);
  printField("is_fixed_th_high", tuning.is_fixed_th_high);
  printField("is_shaking_num_frame", tuning.is_shaking_num_frame);
  printField("is_shaking_th", tuning.is_shaking_th);
  printField("barrier_scale_z", tuning.barrier_scale_z);
  printField("barrier_fix_scale", tuning.barrier_fix_scale);
  printField("barrier_fix_offset", tuning.barrier_fix_offset);
  printField("barrier_fix_power", tuning.barrier_fix_power);
  printField("barrier_follow_scale", tuning.barrier_follow_scale);
  printField("barrier_follow_offset", tuning.barrier_follow_offset);
  printField("barrier_follow_power", tuning.barrier_follow_power);
  printField("barrier_shake_scale", tuning.barrier_shake_scale);
  printField("barrier_shake_offset", tuning.barrier_shake_offset);
  printField("barrier_shake_power", tuning.barrier_shake_power);
  printField("coeff_trans_to_fix", tuning.coeff_trans_to_fix);
  printField("coeff_trans_to_follow", tuning.coeff_trans_to_follow);
  printField("coeff_trans_to_shake", tuning.coeff_trans_to_shake);
  printField("coeff_averaging", tuning.coeff_averaging);
  printField("coeff_stab_roll_fix", tuning.coeff_stab_roll_fix);
}

}  // namespace

void SuperStableSets::init_deshaker_params(nadrel_MovieStabilizer* engine, bool logEnabled) {
  const FailureLog log{kAdapterTag, __func__};
  nadrel_MovieStabilizer_DeshakerParameter current{};
  const nad_Result result = log.checked(
      nadrel_MovieStabilizer_getDeshakerParameter(engine, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB, &current),
      "nadrel_MovieStabilizer_getDeshakerParameter( &thiz->stabilizer, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB, "
      "&thiz->params[0])");
  if (result != NADREL_OK) return;

  sets_ = {Set{1.0, {wideTuning(current.superStable)}}, Set{kTeleZoom, {teleTuning(current.superStable)}}};
  count_ = static_cast<int>(sets_.size());
  if (!logEnabled) return;
  for (const Set& set : sets_) printTuning(set.params.superStable);
}

nad_Result SuperStableSets::check_update_deshaker_params(nadrel_MovieStabilizer* engine, double totalZoom,
                                                         bool logEnabled) {
  if (count_ == 0) return NADREL_OK;
  int index = 0;
  while (index + 1 < count_ && sets_[index + 1].fromZoom <= totalZoom) ++index;
  if (index == indexInUse_) return NADREL_OK;

  const FailureLog log{kAdapterTag, __func__};
  const nadrel_MovieStabilizer_DeshakerParameter& params = sets_[index].params;
  NAD_TRY_CALL(log,
               nadrel_MovieStabilizer_setDeshakerParameter(engine, NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB, &params),
               "nadrel_MovieStabilizer_setDeshakerParameter( &thiz->stabilizer, "
               "NADREL_MOVIE_STABILIZER_TYPE_SUPER_STAB, &thiz->params[index])");
  indexInUse_ = index;
  if (logEnabled) {
    NAD_HOST_TRACE(kAdapterTag, "updata deshaker params [%lf]", totalZoom);
    printTuning(params.superStable);
  }
  return NADREL_OK;
}

}  // namespace nadrel
