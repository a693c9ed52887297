// What every frame call shares, whether it was given plain images, graphic buffers or none.
#pragma once

#include "engine/api/state.h"

namespace nadrel {

/// Chooses the work of a frame by the detect mode and lite mode.
void installStep(EngineState& state);

/// Counts a frame call and returns its stamp for the input log.
inline CallStamp beginFrameCall(EngineState& state) { return CallStamp::now(state.frameIndex++); }

/// Makes `view` show the record's pixels, or nothing for null.
NAD_NODISCARD nad_Result viewOf(nad_Image& view, const nadrel_ImageDataEx* record, int32_t format);

/// Whether the engine keeps a copy of a frame that comes without the delayed image, to show it when its output is due.
enum class CopyChoice : bool { kKeep, kSkip };

/// Makes the records, any of which may be null, the images of the coming step. `copy` kSkip is for a frame without a
/// destination whose caller hands it in again as the delayed image.
NAD_NODISCARD nad_Result attach_images(EngineState& state, const nadrel_ImageDataEx* destination,
                                       const nadrel_ImageDataEx* current, const nadrel_ImageDataEx* delayed,
                                       CopyChoice copy = CopyChoice::kKeep);

/// The formats in which attach_images reads the records of a frame whose buffers describe their own layout.
struct RecordFormats {
  int32_t destination;
  int32_t current;
  int32_t delayed;
};

/// The same for records of these formats in place of the input format. The engine's copies of frames take the format of
/// the current record, which must have the input format's size in bytes.
NAD_NODISCARD nad_Result attach_images(EngineState& state, const nadrel_ImageDataEx* destination,
                                       const nadrel_ImageDataEx* current, const nadrel_ImageDataEx* delayed,
                                       const RecordFormats& formats);

/// Gives the pixels of the engine's copies of frames back to the heap and forgets which frames they held.
NAD_NODISCARD nad_Result dropFrameCopies(EngineState& state);

/// Hands the waiting samples and the frame's metadata to the core and runs the installed step.
NAD_NODISCARD nad_Result step_all(EngineState& state);

/// Moves the samples that have arrived since the last frame into the core.
NAD_NODISCARD nad_Result deliverSensorSamples(EngineState& state);

}  // namespace nadrel
