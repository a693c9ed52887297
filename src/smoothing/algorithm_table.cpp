/*
 * Maps an algorithm's number to the function pointers and parameter size through which it is
 * driven. Each algorithm's functions take their own object type while the table's take void*, so
 * the entries hold generated adapters that restore the type and forward the call. Lookup is by
 * position, so a new row must go where its id falls in the enumeration. Rows without a parameter
 * record end early, which leaves parameterSize 0 and getDefaultParameters null; test for that
 * before calling it.
 */
#include "smoothing/algorithm_table.h"

namespace nadrel {
namespace {

/// A pointer that has lost its type on the way through the table, and takes it back from the operation it is given to.
template <typename Void>
struct Untyped {
  // Void is either void or const void. With const void, a conversion to a pointer to non-const
  // does not compile, so constness survives the trip through the table.
  Void* pointer;

  // T is deduced from the parameter that the pointer is passed to. Nothing is checked at run time:
  // the object must really be of the type that the chosen operation expects.
  template <typename T>
  operator T*() const {
    return static_cast<T*>(pointer);
  }
};

// The operation is a template argument, so each one gets a function of its own whose address fits
// a plain function pointer. A target of type nad_Result (*)(void*, int32_t) makes Arguments a
// single int32_t. With no further arguments the same adapter serves getDefaultParameters, where
// the object is the parameter record itself.
template <auto kOperation, typename... Arguments>
nad_Result slot(void* object, Arguments... arguments) {
  return kOperation(Untyped<void>{object}, arguments...);
}

// Needed because slot would forward the second pointer as const void*, which C++ does not convert
// implicitly to a typed pointer. Wrapping it as well lets it become the algorithm's own parameter
// type.
template <auto kOperation>
nad_Result parameterSlot(void* object, const void* parameters) {
  return kOperation(Untyped<void>{object}, Untyped<const void>{parameters});
}

/// In the order of nad_Deshaker2_AlgorithmId.
constexpr std::array<AlgorithmEntry, kDeshakerAlgorithmCount> kAlgorithms = {{
    {nad_Deshaker2_TrialError_getBufferSize,
     {.construct = slot<nad_construct_Deshaker2_TrialError>,
      .destruct = slot<nad_destruct_Deshaker2_TrialError>,
      .setFrameRate = slot<nad_Deshaker2_TrialError_setFrameRate>,
      .setNoMovementLevel = slot<nad_Deshaker2_TrialError_setNoMovementLevel>,
      .setFixLevel = slot<nad_Deshaker2_TrialError_setFixLevel>,
      .init = slot<nad_Deshaker2_TrialError_init>,
      .deshake = slot<nad_Deshaker2_TrialError_deshake>,
      .setParameters = parameterSlot<nad_Deshaker2_TrialError_setParameters>},
     sizeof(nad_Deshaker2_TrialError_Parameters),
     slot<nad_Deshaker2_TrialError_getDefaultParameters>},
    {nad_Deshaker2_MidRange_getBufferSize,
     {.construct = slot<nad_construct_Deshaker2_MidRange>,
      .destruct = slot<nad_destruct_Deshaker2_MidRange>,
      .setFrameRate = slot<nad_Deshaker2_MidRange_setFrameRate>,
      .setNoMovementLevel = slot<nad_Deshaker2_MidRange_setNoMovementLevel>,
      .setFixLevel = slot<nad_Deshaker2_MidRange_setFixLevel>,
      .init = slot<nad_Deshaker2_MidRange_init>,
      .deshake = slot<nad_Deshaker2_MidRange_deshake>,
      .setParameters = parameterSlot<nad_Deshaker2_MidRange_setParameters>},
     sizeof(nad_Deshaker2_MidRange_Parameters),
     slot<nad_Deshaker2_MidRange_getDefaultParameters>},
    {nad_Deshaker2_UltraZoom_getBufferSize,
     {.construct = slot<nad_construct_Deshaker2_UltraZoom>,
      .destruct = slot<nad_destruct_Deshaker2_UltraZoom>,
      .setFrameRate = slot<nad_Deshaker2_UltraZoom_setFrameRate>,
      .setFixLevel = slot<nad_Deshaker2_UltraZoom_setFixLevel>,
      .init = slot<nad_Deshaker2_UltraZoom_init>,
      .deshake = slot<nad_Deshaker2_UltraZoom_deshake>}},
    {nad_Deshaker2_Expr_getBufferSize,
     {.construct = slot<nad_construct_Deshaker2_Expr>,
      .destruct = slot<nad_destruct_Deshaker2_Expr>,
      .setFrameRate = slot<nad_Deshaker2_Expr_setFrameRate>,
      .setFixLevel = slot<nad_Deshaker2_Expr_setFixLevel>,
      .init = slot<nad_Deshaker2_Expr_init>,
      .deshake = slot<nad_Deshaker2_Expr_deshake>,
      .setParameters = parameterSlot<nad_Deshaker2_Expr_setParameters>},
     sizeof(nad_Deshaker2_Expr_Parameters),
     slot<nad_Deshaker2_Expr_getDefaultParameters>},
    {nad_Deshaker2_SuperStable_getBufferSize,
     {.construct = slot<nad_construct_Deshaker2_SuperStable>,
      .destruct = slot<nad_destruct_Deshaker2_SuperStable>,
      .setFrameRate = slot<nad_Deshaker2_SuperStable_setFrameRate>,
      .setFixLevel = slot<nad_Deshaker2_SuperStable_setFixLevel>,
      .init = slot<nad_Deshaker2_SuperStable_init>,
      .deshake = slot<nad_Deshaker2_SuperStable_deshake>,
      .setParameters = parameterSlot<nad_Deshaker2_SuperStable_setParameters>},
     sizeof(nad_Deshaker2_SuperStable_Parameters),
     slot<nad_Deshaker2_SuperStable_getDefaultParameters>},
    {nad_Deshaker2_PositionChecker_getBufferSize,
     {.construct = slot<nad_construct_Deshaker2_PositionChecker>,
      .destruct = slot<nad_destruct_Deshaker2_PositionChecker>,
      .init = slot<nad_Deshaker2_PositionChecker_init>,
      .deshake = slot<nad_Deshaker2_PositionChecker_deshake>}},
    {nad_Deshaker2_Tripod_getBufferSize,
     {.construct = slot<nad_construct_Deshaker2_Tripod>,
      .destruct = slot<nad_destruct_Deshaker2_Tripod>,
      .init = slot<nad_Deshaker2_Tripod_init>,
      .deshake = slot<nad_Deshaker2_Tripod_deshake>}},
    {nad_Deshaker2_RealTime_getBufferSize,
     {.construct = slot<nad_construct_Deshaker2_RealTime>,
      .destruct = slot<nad_destruct_Deshaker2_RealTime>,
      .setFrameRate = slot<nad_Deshaker2_RealTime_setFrameRate>,
      .setFixLevel = slot<nad_Deshaker2_RealTime_setFixLevel>,
      .init = slot<nad_Deshaker2_RealTime_init>,
      .deshake = slot<nad_Deshaker2_RealTime_deshake>,
      .setParameters = parameterSlot<nad_Deshaker2_RealTime_setParameters>},
     sizeof(nad_Deshaker2_RealTime_Parameters),
     slot<nad_Deshaker2_RealTime_getDefaultParameters>},
}};

}  // namespace

// The index is not checked, so an id from outside must be tested before it gets here. The
// reference is to a constant with static storage and stays valid for the whole run.
const AlgorithmEntry& algorithmEntry(uint32_t id) { return kAlgorithms[id]; }

}  // namespace nadrel
