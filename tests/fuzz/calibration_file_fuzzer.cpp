// The calibration file, as the host reads it at init.
#include <array>

#include "fuzz/fuzz_input.h"
#include "host/api/calibration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nadrel;
  const std::string path = fuzz::writeFile("calibration.bin", {data, size});
  // Room for exactly the records the reader may fill, so that one more shows as an overrun.
  auto* records = new _video_stabilizer_calibration_data[kMaxCalibrationRecords];
  int count = -1;
  const nad_Result result = load_calibration_data(path.c_str(), records, &count);
  if (result == NADREL_OK) {
    fuzz::require(count >= 0 && count <= kMaxCalibrationRecords, "a count outside the records");
    for (int index = 0; index < count; ++index) {
      // Every record converts for some input size; the sums must stay finite or become NaN quietly.
      (void)convertCalibration(records[index], 1920, 1080);
    }
  } else {
    fuzz::require(count == -1, "a failed read changed the count");
  }
  delete[] records;
  return 0;
}
