#pragma once

#include <cstdint>

/// The int that the stand-in expects in every UBWC buffer handle. Its "compressed" frames are plain luma planes.
inline constexpr int kUbwcParameter = 77;
inline constexpr uint32_t kUbwcFailure = 0x8BAD0000;

/// What the stand-in exports as `ubwcProbe`.
struct UbwcProbe {
  enum Call { kNone, kInitialize, kSetMode, kStart, kAllocate };

  Call failing;
  int liveEngines;
  int liveImages;
  int downscales;
};
