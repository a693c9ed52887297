#pragma once

#include <array>

#include "nadrel/movie_stabilizer.h"

namespace nadrel {

/// The super-stable smoother's tunings, one for each range of the total zoom.
class SuperStableSets {
 public:
  /// Makes the sets from the engine's current tuning. If that cannot be read there are none.
  void init_deshaker_params(nadrel_MovieStabilizer* engine, bool logEnabled);

  /// Hands the engine the set for this zoom, unless it has it already or there are none.
  NAD_NODISCARD nad_Result check_update_deshaker_params(nadrel_MovieStabilizer* engine, double totalZoom,
                                                        bool logEnabled);

 private:
  struct Set {
    double fromZoom;
    nadrel_MovieStabilizer_DeshakerParameter params;
  };

  std::array<Set, 2> sets_{};  ///< By rising zoom.
  int count_ = 0;
  int indexInUse_ = -1;
};

}  // namespace nadrel
