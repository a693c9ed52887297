/*
 * Checks the format helpers: plane sizes, the mapping between names and values, and the predicates
 * that sort formats into families. Each test drives the functions from a table of expected
 * answers, so a renumbered or added format shows up as a mismatch there. The tests share no state.
 */
#include "image/descriptor/format.h"

#include <gtest/gtest.h>

#include <vector>

namespace nadrel {
namespace {

TEST(Format, AnswersEverySizeQuery) {
  // Indexed by the query's value. Odd sizes are rounded up to even: the luma plane is 642 * 482 =
  // 309444 bytes, the chroma plane 642 * 241 = 154722, and entry 0 is their sum.
  constexpr int32_t kOddNv12[] = {464166, 482, 309444, 482, 642, 154722, 241, 642, 0, 0, 0, 154722, 241, 642, 0};
  for (int32_t query = 0; query < std::ssize(kOddNv12); ++query) {
    EXPECT_EQ(nad_Image_getSize(641, 481, kFormatYuv420Semiplanar, query), kOddNv12[query]) << query;
  }

  // Some rows by hand: the V plane of 641x481 is 321 * 241 = 77361; a float 4:2:2 chroma row is
  // 321 * 4 = 1284; 7 Bayer pixels take two 5-byte groups, so three rows make 30. The 100-pixel
  // YUYV row is 272 bytes, more than the 268 that its 200 samples need in whole words. A width of
  // 0 still has chroma lines, while a negative width gives 0.
  constexpr struct {
    int32_t width, height;
    const char* format;
    nad_Image_SizeQuery query;
    int32_t expected;
  } kCases[] = {
      {641, 481, "YUV420_PLANAR", NADREL_IMAGE_SIZE_V, 77361},
      {641, 481, "YUV32F422_PLANAR", NADREL_IMAGE_PITCH_V, 1284},
      {100, 1, "YUV10B_PACKED_LE_422_YUYV", NADREL_IMAGE_PITCH_Y, 272},
      {1920, 1080, "YUV10B_PACKED_LE_420S", NADREL_IMAGE_SIZE_ALL, 4147200},
      {7, 3, "BAYER10_M8L2PACKED_RGGB", NADREL_IMAGE_SIZE_ALL, 30},
      {5, 5, "PD10", NADREL_IMAGE_SIZE_ALL, 72},
      {0, 5, "NV21", NADREL_IMAGE_LINES_UV, 3},
      {5, 5, "NONE", NADREL_IMAGE_SIZE_ALL, 0},
      {-1, 5, "UINT8", NADREL_IMAGE_LINES, 0},
  };
  for (const auto& [width, height, format, query, expected] : kCases) {
    EXPECT_EQ(nad_Image_getSize(width, height, nad_Image_getImageFormat(format), query), expected) << format;
  }
  // kFormatCount is the first value past the formats and must give 0, not an out-of-range lookup.
  EXPECT_EQ(nad_Image_getSize(5, 5, kFormatCount, NADREL_IMAGE_SIZE_ALL), 0);
}

TEST(Format, NamesAndValuesLeadToEachOther) {
  for (const FormatName& row : nad_Image_formatNameTable) EXPECT_EQ(nad_Image_getImageFormat(row.name), row.value);
  EXPECT_EQ(nad_Image_getImageFormat("NV21"), 49);
  // Lookup is case-sensitive, and 0 is the answer for a name that is not found.
  EXPECT_EQ(nad_Image_getImageFormat("nv21"), 0);
  EXPECT_EQ(nad_Image_getImageFormat(nullptr), 0);
  EXPECT_STREQ(nad_Image_getImageFormatStr(36), "YUV422_YUYV");
  EXPECT_STREQ(nad_Image_getImageFormatStr(NADREL_IMAGE_FORMAT_QCOM_UBWCTP10), "PD10");
  EXPECT_STREQ(nad_Image_getImageFormatStr(91), "(unknown)");
  EXPECT_STREQ(nad_Image_getImageFormatStr(-1), "(unknown)");
}

TEST(Format, PredicatesHoldForTheirFormatsOnly) {
  struct Case {
    int32_t (*predicate)(int32_t);
    // Both ends of a range are included. Families overlap, and isYuv stops at 49 although planar
    // and 10-bit YUV predicates hold for higher values.
    std::vector<std::pair<int, int>> ranges;
  };
  const Case cases[] = {
      {nad_Image_isRgb, {{8, 10}}},
      {nad_Image_isUint8888, {{11, 22}}},
      {nad_Image_isYuv, {{29, 49}}},
      {nad_Image_isYuv444Interleaved, {{29, 34}}},
      {nad_Image_isYuv444, {{29, 35}}},
      {nad_Image_isYuv422Interleaved, {{36, 43}}},
      {nad_Image_isYuv422, {{36, 45}}},
      {nad_Image_isYvu422, {{46, 46}}},
      {nad_Image_isYuv420, {{47, 48}}},
      {nad_Image_isYvu420, {{49, 49}}},
      {nad_Image_isYuvPlanar, {{35, 35}, {44, 44}, {47, 47}, {50, 51}, {63, 64}, {67, 67}}},
      {nad_Image_isYuvSemiplanar, {{45, 45}, {48, 48}}},
      {nad_Image_isYvuSemiplanar, {{46, 46}, {49, 49}}},
      {nad_Image_isYuv10b420Semiplanar, {{52, 53}}},
      {nad_Image_isYuv10bPacked420Semiplanar, {{62, 62}}},
      {nad_Image_isYuv10bPacked422Interleaved, {{54, 61}}},
      {nad_Image_isBayer8, {{68, 71}}},
      {nad_Image_isBayer10Unpacked, {{72, 75}}},
      {nad_Image_isBayer10M8L2Packed, {{76, 79}}},
      {nad_Image_isBayer12Unpacked, {{80, 83}}},
      {nad_Image_isBayer16, {{84, 87}}},
      {nad_Image_isBayerUnpacked, {{72, 75}, {80, 87}}},
  };
  for (const Case& test : cases) {
    // The loop runs one value past each end, so predicates must also reject numbers that are not
    // formats.
    for (int32_t format = -1; format <= kFormatCount; ++format) {
      const bool expected =
          std::ranges::any_of(test.ranges, [&](auto range) { return format >= range.first && format <= range.second; });
      // A function pointer prints no useful name, so the message gives the row's index; `test`
      // must stay a reference for this subtraction to work.
      EXPECT_EQ(test.predicate(format), expected) << "predicate " << &test - cases << ", format " << format;
    }
  }
}

}  // namespace
}  // namespace nadrel
