// What the fuzz targets share: the input as a stream of choices, files made of it, and the one way to report a finding.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace nadrel::fuzz {

/// Stops the run: libFuzzer keeps the input that got here.
[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

inline void require(bool holds, const char* what) {
  if (!holds) finding(what);
}

/// A failure has the top bit; anything else but 0 is not a result code.
inline void requireResultCode(uint32_t result, const char* call) {
  if (result != 0 && (result & 0x80000000u) == 0) finding(call);
}

/// A directory of this process's own for the files that a target makes, removed when the process exits.
inline const std::string& scratchDirectory() {
  // Plain storage, so that it outlives the static objects that the exit handler would otherwise see destroyed.
  static char created[4096];
  static const std::string path = [] {
    const char* parent = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::snprintf(created, sizeof created, "%s/nadrel_fuzz_XXXXXX", parent);
    require(mkdtemp(created) != nullptr, "no scratch directory");
    std::atexit([] { (void)std::system((std::string("rm -rf '") + created + "'").c_str()); });
    return std::string(created);
  }();
  return path;
}

/// Writes `bytes` to the file `name` in the scratch directory and returns its path.
inline std::string writeFile(const std::string& name, std::span<const uint8_t> bytes) {
  const std::string path = scratchDirectory() + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  require(file != nullptr, "cannot write a scratch file");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

}  // namespace nadrel::fuzz
