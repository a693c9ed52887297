// The engine's input log grows with every input, so the host has it written only where a dump directory was named.

#include <filesystem>
#include <regex>

#include "host/test_host.h"

namespace nadrel {
namespace {

/// The input logs in `directory`, by their names: local date, time, microseconds and delay.
int inputLogsIn(const std::filesystem::path& directory) {
  static const std::regex kLogName(R"(\d{8}_\d{6}_\d{6}_\d+\.txt)");
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    count += std::regex_match(entry.path().filename().string(), kLogName);
  }
  return count;
}

TEST(InputLog, CopyModeWithoutADumpDirectoryWritesNone) {
  const int before = inputLogsIn("/");
  // With sensors and no delay the stream counts as a preview, which gets no dump directory.
  TestHost host(kCpuMode, 0);
  host.setDebugProperty("usecase.type", 1);  // Copy mode.
  ASSERT_EQ(host.open(), NADREL_OK);
  host.run(3);
  ASSERT_EQ(host.uninit(), NADREL_OK);
  EXPECT_EQ(inputLogsIn("/"), before);
  EXPECT_EQ(inputLogsIn(std::filesystem::current_path()), 0);
}

}  // namespace
}  // namespace nadrel
