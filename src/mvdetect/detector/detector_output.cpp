// What the detector reports of its last step.
#include "mvdetect/detector/detector.h"

namespace nadrel {
namespace {

using Detector = nad_MvecDetectMulti2;

template <typename Value>
NAD_NODISCARD nad_Result report(const Detector* detector, Value Detector::*field, Value* value) {
  if (!value) return NADREL_ERROR_PARAM;
  NAD_TRY(requireInitialised(detector));
  *value = detector->*field;
  return NADREL_OK;
}

bool isInWindow(const Detector& detector, int32_t age) { return age >= 0 && age < detector.imageNum; }

bool outputsCoarseLayer(const Detector& detector) {
  return detector.settings.hasCoarseSearch() && detector.outputLayer == detector.allocatedLayers - 1;
}

/// A motion of `layer` in pixels of the frames.
MotionValue inFramePixels(const Detector& detector, MotionValue motion, int32_t layer) {
  // Fails only for an unknown model or a ratio below 1, which init refuses.
  (void)nad_MvecDetectMulti2_Mvec_output(&motion, &motion, detector.slots[0].reducer.ratio << layer, 0, 0);
  return motion;
}

// Each of the following yields one motion into a value that starts out as the identity.

/// From slot 0 to the frame of `age`, in pixels of the output layer.
NAD_NODISCARD nad_Result fittedMotion(const Detector& detector, int32_t age, MotionValue& motion) {
  if (!isInWindow(detector, age)) return NADREL_ERROR_PARAM;
  if (outputsCoarseLayer(detector)) return NADREL_ERROR_UNSUPPORTED;
  return layerMotion(detector, detector.outputLayer, detector.newestSlot - age, motion);
}

NAD_NODISCARD nad_Result cumulativeMotion(const Detector& detector, int32_t age, MotionValue& motion) {
  NAD_TRY(fittedMotion(detector, age, motion));
  const int32_t layer = detector.outputLayer;
  if (detector.settings.baseImageMatching) {
    motion = inFramePixels(detector, motion, layer);
  } else if (layer == 0) {
    motion = inFramePixels(detector, motion * detector.previousCumulative, 0);
  } else {
    motion = inFramePixels(detector, motion, layer) * inFramePixels(detector, detector.previousCumulative, 0);
  }
  return NADREL_OK;
}

/// The history before slot 0 would cancel out, so it is left out: it could only cost precision.
NAD_NODISCARD nad_Result adjacentMotion(const Detector& detector, int32_t age, MotionValue& motion) {
  MotionValue earlier = motion;
  NAD_TRY(fittedMotion(detector, age, motion));
  if (age == 0 && detector.replacedNewest) {
    // The slot before the newest holds an older frame than the one before it.
    earlier = inverse(detector.backProjections[detector.outputLayer][detector.imageNum]);
  } else {
    NAD_TRY(fittedMotion(detector, age + 1, earlier));
  }
  const int32_t layer = detector.outputLayer;
  motion = inFramePixels(detector, motion, layer) * inverse(inFramePixels(detector, earlier, layer));
  return NADREL_OK;
}

/// As adjacentMotion for the newest frame, which the layer of the coarse search knows too.
NAD_NODISCARD nad_Result newestAdjacentMotion(const Detector& detector, int32_t age, MotionValue& motion) {
  if (!outputsCoarseLayer(detector)) return adjacentMotion(detector, age, motion);
  motion = inverse(inFramePixels(detector, detector.coarseMotions[detector.newestSlot - 1], detector.outputLayer));
  return NADREL_OK;
}

using MotionQuery = nad_Result (*)(const Detector& detector, int32_t age, MotionValue& motion);

/// Writes a query's motion to a nad_Mvec8Real or, for a `Record` of void, in the model's own form.
template <typename Record>
NAD_NODISCARD nad_Result output(const Detector* detector, MotionQuery query, int32_t age, Record* record) {
  if (!record) return NADREL_ERROR_PARAM;
  NAD_TRY(requireInitialised(detector));
  MotionValue motion = detector->identity;
  NAD_TRY(query(*detector, age, motion));
  if constexpr (std::is_void_v<Record>) {
    return nad_MvecDetectMulti2_Mvec_get(&motion, record);
  } else if (motion.dof == kDofRotation) {
    // A rotation has only its matrix to give: the record's side data stays the caller's.
    record->m = matrixOf(motion).m;
    return NADREL_OK;
  } else {
    *record = matrixOf(motion);
    return NADREL_OK;
  }
}

}  // namespace

nad_Result nad_MvecDetectMulti2_getReliability(const Detector* detector, int32_t* reliability) {
  return report(detector, &Detector::reliability, reliability);
}

nad_Result nad_MvecDetectMulti2_getFailureCode(const Detector* detector, uint32_t* bits) {
  return report(detector, &Detector::failureBits, bits);
}

nad_Result nad_MvecDetectMulti2_getNumberOfLayers(const Detector* detector, int32_t* count) {
  NAD_TRY(report(detector, &Detector::topLayer, count));
  ++*count;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_getReliabilityOfLayer(const Detector* detector, int32_t* reliability, int32_t layer) {
  NAD_TRY(requireInitialised(detector));
  if (!reliability || layer < 0 || layer > detector->topLayer) return NADREL_ERROR_PARAM;
  *reliability = detector->layerReliabilities[layer];
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_setOutputLayer(Detector* detector, int32_t layer) {
  NAD_TRY(requireInitialised(detector));
  if (layer < 0 || layer >= detector->allocatedLayers) return NADREL_ERROR_PARAM;
  detector->outputLayer = layer;
  return NADREL_OK;
}

nad_Result nad_MvecDetectMulti2_outputMvec(const Detector* detector, void* record) {
  return output(detector, cumulativeMotion, 0, record);
}

nad_Result nad_MvecDetectMulti2_outputMvec8Real(const Detector* detector, nad_Mvec8Real* matrix) {
  return output(detector, cumulativeMotion, 0, matrix);
}

nad_Result nad_MvecDetectMulti2_outputPreviousMvec(const Detector* detector, void* record, int32_t age) {
  return output(detector, cumulativeMotion, age, record);
}

nad_Result nad_MvecDetectMulti2_outputPreviousMvec8Real(const Detector* detector, nad_Mvec8Real* matrix, int32_t age) {
  return output(detector, cumulativeMotion, age, matrix);
}

nad_Result nad_MvecDetectMulti2_outputMvecBetweenAdjacentFrames(const Detector* detector, void* record) {
  return output(detector, newestAdjacentMotion, 0, record);
}

nad_Result nad_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(const Detector* detector, nad_Mvec8Real* matrix) {
  return output(detector, newestAdjacentMotion, 0, matrix);
}

nad_Result nad_MvecDetectMulti2_outputPreviousMvecBetweenAdjacentFrames(const Detector* detector, void* record,
                                                                        int32_t age) {
  return output(detector, adjacentMotion, age, record);
}

nad_Result nad_MvecDetectMulti2_outputPreviousMvec8RealBetweenAdjacentFrames(const Detector* detector,
                                                                             nad_Mvec8Real* matrix, int32_t age) {
  return output(detector, adjacentMotion, age, matrix);
}

nad_Result nad_MvecDetectMulti2_getShrunkImagePointer(const Detector* detector, const nad_Image** image, int32_t age) {
  NAD_TRY(requireInitialised(detector));
  if (!image || !isInWindow(*detector, age)) return NADREL_ERROR_PARAM;
  *image = &detector->slots[detector->newestSlot - age].layers[0];
  return NADREL_OK;
}

}  // namespace nadrel
