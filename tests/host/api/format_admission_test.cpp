// Which pixel formats each layer takes for its input frames, and what the engine adapter hands on for each.

#include <climits>
#include <map>
#include <optional>
#include <vector>

#include "engine/api/state.h"
#include "host/adapter/adapter.h"
#include "host/companion/ubwc_companion.h"
#include "host/test_host.h"
#include "host/util/resource_owners.h"
#include "image/descriptor/format.h"

namespace nadrel {
namespace {

/// Every value that the format enumeration names, and some that it does not.
std::vector<int32_t> formatValues() {
  // The values just below and just above the enumeration catch a range check that is off by one;
  // the distant ones catch a lookup that indexes without a check.
  std::vector<int32_t> values = {INT32_MIN, -1, kFormatCount, kFormatCount + 1, 1000};
  // A format added to the enumeration is tested without a change here, and is expected to be
  // refused until it has a row in the tables below.
  for (int32_t format = 0; format < kFormatCount; ++format) values.push_back(format);
  return values;
}

/// What the engine API answers for one format name: initialize, and the format of the images given to stabilize.
struct EngineAnswers {
  nad_Result initialize;
  nad_Result stabilizeFormat;
  bool operator==(const EngineAnswers&) const = default;
};

// Asks the two questions in separate sessions on the same engine struct and buffer, so a name that
// initialize refuses can still be tried on stabilize. The engine works in the caller's buffer,
// which therefore has to outlive both sessions.
EngineAnswers engineAnswersFor(const char* name) {
  constexpr int32_t kWidth = 64, kHeight = 48;
  constexpr uint32_t kIdle = NADREL_MOVIE_STABILIZER_MODE_NONE, kNoGpu = NADREL_MOVIE_STABILIZER_OPTION_NO_GPU;
  // Words of 8 bytes give the buffer their alignment, and the extra one makes up for the division
  // rounding down: a need of 100 bytes gives 100 / 8 + 1 = 13 words, or 104 bytes.
  std::vector<uint64_t> buffer(nadrel_MovieStabilizer_getBufferSize(kWidth, kHeight, kIdle, kNoGpu, 0) / 8 + 1);
  const auto bytes = static_cast<int32_t>(buffer.size() * 8);
  EngineAnswers answers{};
  nadrel_MovieStabilizer engine{};
  answers.initialize = nadrel_MovieStabilizer_initialize(&engine, buffer.data(), bytes, kWidth, kHeight, kWidth,
                                                         kHeight, name, kIdle, kNoGpu, 0);
  if (answers.initialize == NADREL_OK) {
    EXPECT_EQ(nadrel_MovieStabilizer_finalize(&engine), NADREL_OK) << name;
  }

  // This session always starts in a format known to be taken, so the answer of the next call
  // depends on `name` alone.
  EXPECT_EQ(nadrel_MovieStabilizer_initialize(&engine, buffer.data(), bytes, kWidth, kHeight, kWidth, kHeight,
                                              "YUV420_SEMIPLANAR", kIdle, kNoGpu, 0),
            NADREL_OK);
  answers.stabilizeFormat = nadrel_MovieStabilizer_setImageInfoForStabilize(&engine, kWidth, kHeight, name);
  EXPECT_EQ(nadrel_MovieStabilizer_finalize(&engine), NADREL_OK) << name;
  return answers;
}

TEST(FormatAdmission, OfTheEngineTakesTheEightAndSixteenBitPlanarAndSemiPlanarFormatsByName) {
  const std::map<std::string, EngineAnswers> taken = {
      {"YUV422_PLANAR", {NADREL_OK, NADREL_OK}},
      {"YUV420_PLANAR", {NADREL_OK, NADREL_OK}},
      {"YUV420_SEMIPLANAR", {NADREL_OK, NADREL_OK}},
      {"YVU420_SEMIPLANAR", {NADREL_OK, NADREL_OK}},
      {"NV21", {NADREL_OK, NADREL_OK}},
      {"YUV16B420_SEMIPLANAR", {NADREL_OK, NADREL_OK}},
      {"YVU16B420_SEMIPLANAR", {NADREL_OK, NADREL_OK}},
      // Images given to stabilize may also be the companion's format, which the engine never allocates itself.
      {"PD10", {NADREL_ERROR_UNSUPPORTED, NADREL_OK}},
  };
  // Names given by hand reach spellings beside the enumeration's own: "nv21" proves that case
  // counts, and the empty one that a missing name gets no default. A name that occurs twice is
  // merely asked twice.
  std::vector<std::string> names = {"YUY2", "NV16", "NV21", "nv21", ""};
  // A std::string is built from each answer, so the lookup has to give a real string, not null,
  // for the values outside the enumeration as well.
  for (const int32_t format : formatValues()) names.emplace_back(nad_Image_getImageFormatStr(format));
  for (const std::string& name : names) {
    const auto row = taken.find(name);
    const EngineAnswers expected =
        row != taken.end() ? row->second : EngineAnswers{NADREL_ERROR_UNSUPPORTED, NADREL_ERROR_UNSUPPORTED};
    EXPECT_EQ(engineAnswersFor(name.c_str()), expected) << '"' << name << '"';
  }
}

/// What the engine adapter's init gives for one host format: its result, the name that it logs, and the format in
/// which the engine was built.
struct AdapterAnswers {
  nad_Result init;
  std::string loggedName;
  // Empty when init failed, since there is then no engine whose format could be read.
  std::optional<int32_t> engineFormat;
  bool operator==(const AdapterAnswers&) const = default;
};

// Lets a failed comparison print readable values: the result in hexadecimal, and -1 where no
// engine was built.
std::ostream& operator<<(std::ostream& out, const AdapterAnswers& answers) {
  return out << std::hex << answers.init << std::dec << " \"" << answers.loggedName << "\" "
             << answers.engineFormat.value_or(-1);
}

// Calls the adapter directly, without the host layer and its own check of the format. The log
// capture has to be in place before init, because the name is taken from what init logs.
AdapterAnswers adapterAnswersFor(int32_t format) {
  const video_stabilizer_initParams params = {.mode = kGridMode,
                                              .width = 320,
                                              .height = 192,
                                              .format = format,
                                              .clip_width = 240,
                                              .clip_height = 144,
                                              .delay_num = 1,
                                              .frame_rate = 30,
                                              .sensor_available = 1};
  const video_stabilizer_debug_params debug{};
  const platform::LogCapture log;
  video_stabilizer_internal adapter;
  AdapterAnswers answers{video_stabilizer_internal_init(&adapter, &params, &debug), "", std::nullopt};
  for (const platform::LogMessage& message : log.messages()) {
    const std::string_view text = message.text;
    const size_t start = text.find("format(");
    if (text.starts_with("in(") && start != std::string_view::npos) {
      // The 7 is the length of "format(". In a text like "in(1) format(ABC)" the start is 6 and
      // the last parenthesis is at 16, which leaves 16 - 6 - 7 = 3 characters. Searching for the
      // last parenthesis matters for "(null)", which the first one would cut short.
      answers.loggedName = text.substr(start + 7, text.rfind(')') - start - 7);
    }
  }
  if (answers.init == NADREL_OK) {
    // Read before uninit, while the engine's state still exists.
    answers.engineFormat = adapter.stabilizer.state->setup.format;
    EXPECT_EQ(video_stabilizer_internal_uninit(&adapter), NADREL_OK) << format;
  }
  return answers;
}

// `companion` has to stay declared before `probe`, which points into the loaded library. This
// fixture checks nothing on its way out, so the tests look at the live engines themselves at their
// end.
class FormatAdmissionWithCompanion : public testing::Test {
 protected:
  const SharedLibrary companion{dlopen(UBWC_COMPANION_PATH, RTLD_NOW)};
  UbwcProbe& probe = *static_cast<UbwcProbe*>(dlsym(companion.get(), "ubwcProbe")) = {};
};

TEST_F(FormatAdmissionWithCompanion, OfTheAdapterNamesEachHostFormatAsTheEngineTakesIt) {
  const std::map<int32_t, AdapterAnswers> taken = {
      {NADREL_IMAGE_FORMAT_YUV422_PLANAR, {NADREL_OK, "YUV422_PLANAR", NADREL_IMAGE_FORMAT_YUV422_PLANAR}},
      {NADREL_IMAGE_FORMAT_YUV420_PLANAR, {NADREL_OK, "YUV420_PLANAR", NADREL_IMAGE_FORMAT_YUV420_PLANAR}},
      {NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR, {NADREL_OK, "YUV420_SEMIPLANAR", NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR}},
      {NADREL_IMAGE_FORMAT_YVU420_SEMIPLANAR, {NADREL_OK, "YVU420_SEMIPLANAR", NADREL_IMAGE_FORMAT_YVU420_SEMIPLANAR}},
      {NADREL_IMAGE_FORMAT_YUV10B420_SEMIPLANAR,
       {NADREL_OK, "YUV10B420_SEMIPLANAR", NADREL_IMAGE_FORMAT_YUV16B420_SEMIPLANAR}},
      {NADREL_IMAGE_FORMAT_YVU10B420_SEMIPLANAR,
       {NADREL_OK, "YVU10B420_SEMIPLANAR", NADREL_IMAGE_FORMAT_YVU16B420_SEMIPLANAR}},
      // The engine works on the companion's 8-bit reduction of the compressed frames.
      {NADREL_IMAGE_FORMAT_QCOM_UBWCTP10, {NADREL_OK, "YUV420_SEMIPLANAR", NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR}},
  };
  for (const int32_t format : formatValues()) {
    // A format without a row must fail as a bad parameter, with no name to log. That includes the
    // 16-bit formats: the engine takes them by name, but here they are only what the 10-bit ones
    // are turned into.
    const auto row = taken.find(format);
    const AdapterAnswers expected =
        row != taken.end() ? row->second : AdapterAnswers{NADREL_ERROR_PARAM, "(null)", std::nullopt};
    EXPECT_EQ(adapterAnswersFor(format), expected) << format;
  }
  // The compressed format's round has initialized and uninitialized by now, so an engine still
  // counted here would be a leak.
  EXPECT_EQ(probe.liveEngines, 0);
}

TEST_F(FormatAdmissionWithCompanion, OfTheHostTakesTheEightAndTenBitFormatsAndTheCompressedOne) {
  const std::vector<int32_t> taken = {
      NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR,    NADREL_IMAGE_FORMAT_YVU420_SEMIPLANAR,
      NADREL_IMAGE_FORMAT_YUV420_PLANAR,        NADREL_IMAGE_FORMAT_YUV422_PLANAR,
      NADREL_IMAGE_FORMAT_YUV10B420_SEMIPLANAR, NADREL_IMAGE_FORMAT_YVU10B420_SEMIPLANAR,
      NADREL_IMAGE_FORMAT_QCOM_UBWCTP10};
  for (const int32_t format : formatValues()) {
    const bool isTaken = std::ranges::find(taken, format) != taken.end();
    const platform::LogCapture log;
    TestHost host(kGridMode, 1);
    host.params.format = static_cast<_nadrel_ImageFormat>(format);
    EXPECT_EQ(host.init(), isTaken ? NADREL_OK : NADREL_ERROR_PARAM) << format;
    // The logged condition must appear exactly when the format is refused. This ties the refusal
    // to the host's own parameter check, since a layer further down could answer with the same
    // code.
    EXPECT_EQ(log.contains("`init_params->format == NADREL_IMAGE_FORMAT_YUV420_SEMIPLANAR || "), !isTaken) << format;
    if (isTaken) {
      EXPECT_EQ(host.uninit(), NADREL_OK) << format;
    }
  }
  EXPECT_EQ(probe.liveEngines, 0);
}

}  // namespace
}  // namespace nadrel
