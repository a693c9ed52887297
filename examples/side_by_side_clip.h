#pragma once

#include <filesystem>
#include <fstream>

#include "sim/frame.h"

/// A Y4M file with two pictures of one size in each frame. Throws when it cannot be written.
class SideBySideClip {
 public:
  SideBySideClip(const std::filesystem::path& path, int width, int height, int frameRate);

  void add(const sim::Frame& left, const sim::Frame& right);

 private:
  std::ofstream file_;
};
