#pragma once

namespace nadrel {

/// While one lives, the library's clock stands still, so that no time budget runs out however loaded the machine is:
/// the TrialError smoother stops planning after a few milliseconds, and a thread that waits for a processor would
/// otherwise change the path, and every picture after it. Nested ones hold the clock where the first one stopped it.
class HeldClock {
 public:
  HeldClock();
  HeldClock(const HeldClock&) = delete;
  HeldClock& operator=(const HeldClock&) = delete;
  ~HeldClock();
};

}  // namespace nadrel
