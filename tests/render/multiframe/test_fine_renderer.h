/*
 * Supplies the renderer tests with a fine renderer that is constructed and destroyed by scope, and
 * with frames rendered from a simulated scene.
 */
#pragma once

#include "render/multiframe/fine_renderer.h"
#include "render/resample/resampling_fixtures.h"
#include "sim/scene.h"

namespace nadrel {

using TestFineRenderer = Constructed<nad_FineRenderer, nad_construct_FineRenderer, nad_destruct_FineRenderer>;

/// The part of the scene from `origin` on, under Gaussian noise of `noise` levels, in a 4:2:0 format.
inline TestImage filmScene(const sim::Scene& scene, int width, int height, int32_t format, Point2d origin,
                           double noise = 0, uint32_t seed = 1) {
  const sim::Frame frame = scene.render(width, height, [&](sim::Point at) {
    return sim::Point{at.x + origin.x, at.y + origin.y};
  });
  // One generator runs through luma and then both chroma planes, so a seed repeats the same grain
  // only while this order and the image size stay unchanged.
  std::mt19937 generator(seed);
  std::normal_distribution<double> grain;
  TestImage image(width, height, format);
  Component(*image).paint([&](int x, int y) { return frame.lumaView().at(x, y) + noise * grain(generator); });
  for (const int plane : {kPlaneFirstChroma, kPlaneSecondChroma}) {
    Component(*image, plane).paint([&](int x, int y) {
      // The scene interleaves its chroma, a pair for every two columns, so a chroma row is as long
      // as a luma row.
      return frame.chroma()[y * width + 2 * x + plane - 1] + noise * grain(generator);
    });
  }
  return image;
}

}  // namespace nadrel
