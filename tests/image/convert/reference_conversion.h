#pragma once

#include "image/convert/sample_model.h"

namespace nadrel {

/// The sample that converting `source` must give in an image like `destination`, one sample at a time.
double referenceSample(const SampleModel& destination, const SampleModel& source, int channel, int x, int y);

/// Writes every sample of `destination` from referenceSample.
void referenceConvert(const nad_Image& destination, const nad_Image& source);

/// The raw R, G or B at a pixel of a Bayer image: the mean of the nearest samples of that colour.
int referenceDemosaic(const SampleModel& source, int channel, int x, int y);

/// The channel that a pixel of a Bayer image sees.
int bayerChannelAt(const SampleModel& image, int x, int y);

}  // namespace nadrel
