#pragma once

namespace nadrel {

/// The maps of points between two systems of coordinates, the second as coarse as the first or coarser, which carry a
/// motion from either into the other. `kCompose` takes the later map, then the earlier.
template <typename Motion, Motion (*kCompose)(const Motion&, const Motion&)>
struct ResamplingOf {
  Motion toFine;
  Motion toCoarse;

  Motion refine(const Motion& motion) const { return kCompose(toFine, kCompose(motion, toCoarse)); }
  Motion coarsen(const Motion& motion) const { return kCompose(toCoarse, kCompose(motion, toFine)); }
};

}  // namespace nadrel
