/*
 * Tests the host's small helpers by their visible results: file bytes, drawn pixels, parsed
 * properties and logged text. The image tests write a file, check its size or contents, read it
 * back, and then cut off one byte, which must turn the read into an error. Where a test sets
 * system properties, it resets them at its end.
 */
#include <platform/test_controls.h>
#include <sys/system_properties.h>

#include "host/adapter/image_file.h"
#include "host/scratch_directory.h"
#include "host/util/log.h"
#include "host/util/step_timing.h"
#include "nadrel/internal_utils.h"
#include "support/test_image.h"

namespace nadrel {
namespace {

TEST(ImageFile, DropsRowPaddingAndReadsBack) {
  const ScratchDirectory directory;
  const std::string path = directory / "image";
  // The sizes are those of 8x4 pixels without padding: 64 is 2 bytes per pixel, 48 is 1.5 and 96
  // is 3.
  for (const auto& [format, bytes] : {std::pair{44, 64U}, {47, 48U}, {49, 48U}, {52, 96U}}) {
    SCOPED_TRACE(format);
    const TestImage padded = TestImage::random(8, 4, format), packed(8, 4, format, 0);
    const nadrel_ImageDataEx from = padded.record(), to = packed.record();
    // /dev/full opens normally but fails on writing. A buffered writer may learn of it only when
    // it flushes or closes, so that result must be checked too.
    EXPECT_EQ(write_ImageDataEx(&from, "/dev/full", format), kFailed);
    ASSERT_EQ(write_ImageDataEx(&from, path.c_str(), format), NADREL_OK);
    EXPECT_EQ(std::filesystem::file_size(path), bytes);
    if (format == 52) continue;
    EXPECT_EQ(read_ImageDataEx(&to, path.c_str(), format), NADREL_OK);
    EXPECT_TRUE(samePixels(*packed, *padded));
    std::filesystem::resize_file(path, bytes - 1);
    EXPECT_EQ(read_ImageDataEx(&to, path.c_str(), format), kFailed);
  }
}

TEST(Utilities, TransferPlanesWithTheirPadding) {
  const ScratchDirectory directory;
  const std::string path = directory / "image";
  std::string first(80, 'a'), second(48, 'b');
  const nadrel_ImageDataEx image = {8, 4, {first.data(), second.data()}, {10, 12}};
  // Padding is written along with the pixels. Format 49 takes 4 rows of 10 bytes and 2 rows of 12,
  // and format 53 takes 8 rows of 10 and 4 of 12. In format 45 the second plane's 40 bytes are 4
  // rows at the first plane's pitch.
  for (const auto& [format, firstBytes, secondBytes] :
       {std::array{45, 40, 40}, {49, 40, 24}, {53, 80, 48}, {83, 80, 0}}) {
    ASSERT_EQ(NadrelUtils_internal_writeImageDataEx(&image, path.c_str(), format), NADREL_OK);
    EXPECT_EQ(contentsOf(path), std::string(firstBytes, 'a') + std::string(secondBytes, 'b')) << format;
    EXPECT_EQ(NadrelUtils_internal_readImageDataEx(&image, path.c_str(), format), NADREL_OK);
    std::filesystem::resize_file(path, firstBytes + secondBytes - 1);
    EXPECT_EQ(NadrelUtils_internal_readImageDataEx(&image, path.c_str(), format), NADREL_ERROR_GENERAL);
  }
  EXPECT_EQ(NadrelUtils_internal_writeImageDataEx(&image, "/dev/full", 49), NADREL_ERROR_GENERAL);
  EXPECT_EQ(NadrelUtils_internal_readImageDataEx(&image, path.c_str(), 91), NADREL_ERROR_PARAM);
  EXPECT_STREQ(NadrelUtils_internal_getImageFormatStr(89), "LAB");
  EXPECT_STREQ(NadrelUtils_internal_getImageFormatStr(90), "NONE");
}

TEST(Utilities, DrawOutlinesClippedToThePlane) {
  std::vector<char> pixels(12 * 9, '.');
  const nadrel_ImageDataEx image = {12, 9, {pixels.data()}, {12}};
  // The second rectangle leaves only its left side, in column 11. The third has its right edge
  // before its left and draws nothing. The fourth lies outside on all sides, and its extreme
  // coordinates must not overflow into the plane.
  const nadrel_MovieStabilizer_Rect rects[] = {
      {2, 1, 6, 8}, {11, -9, 99, 99}, {9, 0, 1, 9}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}};
  ASSERT_EQ(NadrelUtils_internal_drawRectEx(&image, rects, 4, 1), NADREL_OK);
  // Outlines are drawn as zero bytes, which are made visible for the comparison.
  std::ranges::replace(pixels, '\0', '#');
  const std::string clear = "...........#", bar = "..####.....#", sides = "..###.###..#";
  EXPECT_EQ(std::string(pixels.begin(), pixels.end()), clear + bar + bar + bar + sides + bar + bar + bar + clear);
}

TEST(Utilities, ReadPropertiesThroughTheLoadedLibrary) {
  // The value exceeds 32 bits and has a fraction: the integer getter stops at the point, the
  // double keeps the half. An unset property succeeds and stores 0, which replaces the initial 1.
  __system_property_set("test.number", "5000000000.5");
  int64_t whole = 0;
  double real = 0;
  int32_t unset = 1;
  EXPECT_EQ(NadrelUtils_internal_getPropertyInt64("test.number", &whole), NADREL_OK);
  EXPECT_EQ(NadrelUtils_internal_getPropertyDouble("test.number", &real), NADREL_OK);
  EXPECT_EQ(NadrelUtils_internal_getPropertyInt32("test.unset", &unset), NADREL_OK);
  EXPECT_EQ(std::tuple(whole, real, unset), std::tuple(5'000'000'000, 5'000'000'000.5, 0));
  platform::resetProperties();
}

TEST(StepRecords, SumBeyond32BitsAndSkipUnmeasuredSteps) {
  // The later time comes first and the result is in whole microseconds: these two are 200 ns
  // apart, which gives 0.
  EXPECT_EQ(diff_time({10, 100}, {9, 999'999'900}), 0);
  EXPECT_EQ(diff_time({10, 0}, {8, 500'000'000}), 1'500'000);
  const platform::LogCapture log;
  StepRecords records;
  // The sum of 3,000,000,000 does not fit a signed 32-bit integer. The average is 1,500,000,000,
  // and only the one measured step may produce a message.
  records.add(HostStep::kProcess, 2'000'000'000);
  records.add(HostStep::kProcess, 1'000'000'000);
  records.report("tag");
  ASSERT_EQ(log.messages().size(), 1U);
  EXPECT_TRUE(log.contains("Average [        Process] : 1500000msec(1500000000) Count=2\t MAX[2000000msec"));
}

}  // namespace
}  // namespace nadrel
