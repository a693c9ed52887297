// The public tuning records, to and from the smoother's own.

#include <cstddef>

#include "engine/api/call_checks.h"
#include "engine/core/core_settings.h"

namespace nadrel {
namespace {

using PublicRecord = nadrel_MovieStabilizer_DeshakerParameter;
using SmootherRecord = nad_Deshaker2::ParameterSlot;

/// Part of a public record that has the same layout in the smoother's. Offsets and size are in bytes.
struct FieldRun {
  // The two offsets differ once a field that only the smoother has comes before the run.
  size_t publicOffset;
  size_t smootherOffset;
  size_t size;
};

// These three public records are the beginning of the smoother's, or all of it.
static_assert(sizeof(PublicRecord::trialError) == offsetof(nad_Deshaker2_TrialError_Parameters, roll_follow_low));
// Whole records are copied for these types, so a field added on one side alone has to stop the
// build here. Equal sizes do not prove equal order, which must be kept by hand.
static_assert(sizeof(PublicRecord::midRange) == sizeof(nad_Deshaker2_MidRange_Parameters));
static_assert(sizeof(PublicRecord::expr) == sizeof(nad_Deshaker2_Expr_Parameters));

/// Calls copy(run) for every part of the type's public record.
template <typename Copy>
void forEachFieldRun(uint32_t type, Copy copy) {
  // The size is that of the public record, so roll_follow_low and whatever follows it in the
  // smoother's record are never copied.
  if (type == NADREL_MOVIE_STABILIZER_TYPE_TRIAL_ERROR) return copy(FieldRun{0, 0, sizeof(PublicRecord::trialError)});
  if (type == NADREL_MOVIE_STABILIZER_TYPE_MID_RANGE) return copy(FieldRun{0, 0, sizeof(PublicRecord::midRange)});
  if (type == NADREL_MOVIE_STABILIZER_TYPE_EXPR) return copy(FieldRun{0, 0, sizeof(PublicRecord::expr)});

  // SuperStable's public record leaves out the centre of each barrier.
  using Public = nadrel_MovieStabilizer_SuperStableParameter;
  using Own = nad_Deshaker2_SuperStable_Parameters;
  // Bytes of a barrier that come before its centre, which is all the public record holds of it.
  constexpr size_t kShape = offsetof(nad_Deshaker2_Barrier, centerX);
  // Everything from coeff_trans_to_fix to the end of the smoother's record, taken as one run. The
  // assertion below makes sure that the public record ends at the same field.
  constexpr size_t kRest = sizeof(Own) - offsetof(Own, coeff_trans_to_fix);
  static_assert(offsetof(Public, coeff_trans_to_fix) + kRest == sizeof(Public));
  // Up to the first barrier both records begin alike, so the offsets are 0 on both sides. After it
  // the public offsets fall behind, by the size of one barrier's centre for each barrier passed.
  copy(FieldRun{0, 0, offsetof(Own, barrier_fix)});
  copy(FieldRun{offsetof(Public, barrier_fix_scale), offsetof(Own, barrier_fix), kShape});
  copy(FieldRun{offsetof(Public, barrier_follow_scale), offsetof(Own, barrier_follow), kShape});
  copy(FieldRun{offsetof(Public, barrier_shake_scale), offsetof(Own, barrier_shake), kShape});
  copy(FieldRun{offsetof(Public, coeff_trans_to_fix), offsetof(Own, coeff_trans_to_fix), kRest});
}

// Offsets are in bytes, and the two ranges must not overlap, as memcpy requires.
void copyBytes(void* to, size_t toOffset, const void* from, size_t fromOffset, size_t size) {
  std::memcpy(static_cast<std::byte*>(to) + toOffset, static_cast<const std::byte*>(from) + fromOffset, size);
}

// Fills `own` with the smoother's present values for the type, for both setTuning and getTuning.
// The range check comes first because the type indexes kAlgorithmOfType. The real-time type has to
// be turned away here, since forEachFieldRun would take it for SuperStable.
NAD_NODISCARD nad_Result readSmootherRecord(nadrel_MovieStabilizer* stabilizer, uint32_t type, const void* parameter,
                                            SmootherRecord& own) {
  if (type >= kAlgorithmOfType.size()) return NADREL_ERROR_PARAM;
  NAD_TRY(checkCall(stabilizer, parameter));
  if (type == NADREL_MOVIE_STABILIZER_TYPE_REAL_TIME) return NADREL_ERROR_UNSUPPORTED;
  return nad_MovieStab6_getDeshakerParameters(&stabilizer->state->core, &own, kAlgorithmOfType[type]);
}

// Reads the record, changes it and writes it back. Fields that the public record lacks, such as
// the barrier centres, thus keep their present values instead of being sent uninitialised.
NAD_NODISCARD nad_Result setTuning(nadrel_MovieStabilizer* stabilizer, uint32_t type, const void* parameter) {
  SmootherRecord own;
  NAD_TRY(readSmootherRecord(stabilizer, type, parameter, own));
  forEachFieldRun(type,
                  [&](FieldRun run) { copyBytes(&own, run.smootherOffset, parameter, run.publicOffset, run.size); });
  return nad_MovieStab6_setDeshakerParameters(&stabilizer->state->core, &own, kAlgorithmOfType[type]);
}

// The same runs copied the other way. The caller's record is written only after the read has
// succeeded, so on an error it stays as it was.
NAD_NODISCARD nad_Result getTuning(nadrel_MovieStabilizer* stabilizer, uint32_t type, void* parameter) {
  SmootherRecord own;
  NAD_TRY(readSmootherRecord(stabilizer, type, parameter, own));
  forEachFieldRun(type,
                  [&](FieldRun run) { copyBytes(parameter, run.publicOffset, &own, run.smootherOffset, run.size); });
  return NADREL_OK;
}

}  // namespace
}  // namespace nadrel

using namespace nadrel;

nad_Result nadrel_MovieStabilizer_setDeshakerParameter(nadrel_MovieStabilizer* stabilizer, uint32_t type,
                                                       const nadrel_MovieStabilizer_DeshakerParameter* parameter) {
  return setTuning(stabilizer, type, parameter);
}

nad_Result nadrel_MovieStabilizer_getDeshakerParameter(nadrel_MovieStabilizer* stabilizer, uint32_t type,
                                                       nadrel_MovieStabilizer_DeshakerParameter* parameter) {
  return getTuning(stabilizer, type, parameter);
}

// The record passes through a void pointer, so the compiler does not compare it with the type. It
// has to match the public record's expr member in size and layout, because that many bytes are
// copied.
nad_Result nadrel_MovieStabilizer_setUltraZoomParameter(nadrel_MovieStabilizer* stabilizer,
                                                        const nadrel_MovieStabilizer_UltraZoomParameter* parameter) {
  return setTuning(stabilizer, NADREL_MOVIE_STABILIZER_TYPE_EXPR, parameter);
}

nad_Result nadrel_MovieStabilizer_getUltraZoomParameter(nadrel_MovieStabilizer* stabilizer,
                                                        nadrel_MovieStabilizer_UltraZoomParameter* parameter) {
  return getTuning(stabilizer, NADREL_MOVIE_STABILIZER_TYPE_EXPR, parameter);
}

nad_Result nadrel_MovieStabilizer_setBlurAlleviatorParameter(
    nadrel_MovieStabilizer* stabilizer, const nadrel_MovieStabilizer_BlurAlleviatorParameter* parameter) {
  NAD_TRY(checkCall(stabilizer, parameter));
  // These values are shared rather than kept per type, so no type is passed. The record is built
  // from scratch without reading the old one. Its values are matched by position, so their order
  // must follow the struct's, and a field added at its end would be set to zero here.
  const nad_Deshaker2_CommonParameters own = {parameter->res_x, parameter->res_y, parameter->coeff_horizontal,
                                              parameter->coeff_vertical};
  return nad_MovieStab6_setDeshakerCommonParameters(&stabilizer->state->core, &own);
}
