/*
 * Checks the XML reader's lookups on a small camera document, on broken documents and on misuse of
 * its handle. The fixture writes the text to a scratch file and opens it, and the tests then query
 * through the one shared handle. load() replaces the open document, so a test can switch texts
 * without releasing the handle itself.
 */
#include "nadrel/xml_parser.h"

#include "host/scratch_directory.h"

namespace nadrel {
namespace {

class XmlParser : public testing::Test {
 protected:
  XmlParser() {
    // The irregular lenses matter: the second promises three gains but lists two, the third has no
    // id, and the last has an id but no children.
    load(R"(<?xml version="1.0"?><camera>
      <lens id="3"><name>wide open</name><gains length="3">1.5 2.5 3.5</gains></lens>
      <lens id="5"><name>tele</name><gains length="3">1 2</gains></lens><lens/><lens id="8"/>
      <big>5000000000 7</big></camera>)");
  }
  ~XmlParser() override { (void)NadrelXMLParser_internal_uninit(&handle); }  // A test may have closed it.

  // ASSERT_EQ needs a function that returns void, so the constructor cannot use it directly. On
  // the first call the handle is still null, and the error from closing it is ignored.
  void load(const std::string& text) {
    (void)NadrelXMLParser_internal_uninit(&handle);  // Closes the document before, if there is one.
    ASSERT_EQ(NadrelXMLParser_internal_init(&handle, directory.write("settings.xml", text).c_str()), NADREL_OK);
  }

  const ScratchDirectory directory;
  // Names no value, so it matches each lens that has an id, whatever the id is.
  const xml_element_query anyLens = {"lens", "id"};
  const xml_element_query teleLens = {"lens", "id", "5"};
  void* handle = nullptr;
};

TEST_F(XmlParser, ReadsTheFirstWordOfAnElement) {
  int64_t big = 0;
  const char* name = nullptr;
  void* node = nullptr;
  EXPECT_EQ(NadrelXMLParser_internal_get(&handle, nullptr, nullptr, "big", &big, NADREL_XML_TYPE_INT64), NADREL_OK);
  EXPECT_EQ(big, 5'000'000'000);
  EXPECT_EQ(NadrelXMLParser_internal_get(&handle, nullptr, &anyLens, "name", &name, NADREL_XML_TYPE_TEXT), NADREL_OK);
  EXPECT_STREQ(name, "wide");
  ASSERT_EQ(NadrelXMLParser_internal_getNode(&handle, &node, &anyLens), NADREL_OK);
  // Given a node, the search goes on after it: node is the first lens, so the name comes from the
  // second.
  EXPECT_EQ(NadrelXMLParser_internal_get(&handle, &node, &anyLens, "name", &name, NADREL_XML_TYPE_TEXT), NADREL_OK);
  EXPECT_STREQ(name, "tele");
  // The element exists in the document, but not inside the lens that the query selects.
  EXPECT_EQ(NadrelXMLParser_internal_get(&handle, nullptr, &teleLens, "big", &big, NADREL_XML_TYPE_INT64),
            NADREL_ERROR_NOT_FOUND);
}

TEST_F(XmlParser, StoresNoMoreThanTheCallerHasRoomFor) {
  // length is a copy that goes in as the room in out and comes back as the element's count.
  const auto gains = [&](const xml_element_query& lens, void* out, int32_t length) {
    const nad_Result result =
        NadrelXMLParser_internal_getArray(&handle, nullptr, &lens, "gains", out, &length, NADREL_XML_TYPE_FLOAT);
    return std::pair(result, length);
  };
  std::array<float, 3> values{};
  // Without an output array the call only asks for the count, whatever room is claimed.
  EXPECT_EQ(gains(anyLens, nullptr, 1), std::pair(NADREL_OK, 3));
  EXPECT_EQ(gains(anyLens, values.data(), 2), std::pair(NADREL_ERROR_PARAM, 3));
  EXPECT_EQ(values[2], 0);
  EXPECT_EQ(gains(anyLens, values.data(), 3), std::pair(NADREL_OK, 3));
  EXPECT_EQ(gains(teleLens, values.data(), 3).first, NADREL_ERROR_NOT_FOUND);
  // The failed read had already stored the two gains it found, 1 and 2. The 3.5 is left from the
  // successful read before it.
  EXPECT_EQ(values, (std::array{1.0F, 2.0F, 3.5F}));
  for (const int32_t noRoom : {0, -1}) {  // A caller that takes the length for an answer only.
    values = {};
    EXPECT_EQ(gains(anyLens, values.data(), noRoom), std::pair(NADREL_ERROR_PARAM, 3)) << noRoom;
    EXPECT_EQ(values, (std::array{0.0F, 0.0F, 0.0F})) << noRoom;
  }

  const auto ids = [&](void* out, int32_t count) {
    const nad_Result result =
        NadrelXMLParser_internal_getAttr(&handle, nullptr, &anyLens, out, &count, NADREL_XML_TYPE_INT32);
    return std::pair(result, count);
  };
  std::array<int32_t, 3> numbers{};
  // There are four lenses, but the one without an id is not counted.
  EXPECT_EQ(ids(nullptr, 0), std::pair(NADREL_OK, 3));
  // Unlike getArray, a call with too little room leaves the count at the room given, 2, and does
  // not report the 3 that are needed.
  EXPECT_EQ(ids(numbers.data(), 2), std::pair(NADREL_ERROR_PARAM, 2));
  EXPECT_EQ(numbers[2], 0);
  EXPECT_EQ(ids(numbers.data(), 3), std::pair(NADREL_OK, 3));
  EXPECT_EQ(numbers, (std::array{3, 5, 8}));
  numbers = {};
  EXPECT_EQ(ids(numbers.data(), 0), std::pair(NADREL_ERROR_PARAM, 0));
  EXPECT_EQ(numbers, (std::array{0, 0, 0}));
}

TEST_F(XmlParser, FindsNothingInAMalformedDocumentAndReleasesOnce) {
  // Each of the last four could lose a node: two end inside the attributes of an element without a parent, one has text
  // after its root element, and "</><" closes a tag that it never opened, which must not close the reader's own parent.
  for (const char* text : {"", "<camera><lens id=\"3\"></camera>", "<camera><lens id=\"3\">", "< ", "<camera id",
                           "</><", "<camera></camera>lens><"}) {
    // Opening a malformed text succeeds, as load asserts. The damage shows only in the lookups.
    load(text);
    void* node = nullptr;
    // A count of 1 gives getAttr room for a value, so a lack of room cannot be the reason for its
    // error.
    int32_t value = 0, count = 1;
    EXPECT_EQ(NadrelXMLParser_internal_getNode(&handle, &node, &anyLens), NADREL_ERROR_NOT_FOUND) << text;
    EXPECT_EQ(NadrelXMLParser_internal_get(&handle, nullptr, nullptr, "lens", &value, NADREL_XML_TYPE_INT32),
              NADREL_ERROR_NOT_FOUND);
    EXPECT_EQ(NadrelXMLParser_internal_getAttr(&handle, nullptr, &anyLens, &value, &count, NADREL_XML_TYPE_INT32),
              NADREL_ERROR_NOT_FOUND);
  }
  EXPECT_EQ(NadrelXMLParser_internal_uninit(&handle), NADREL_OK);
  // The first call must have cleared the handle, or this one would release the document a second
  // time.
  EXPECT_EQ(NadrelXMLParser_internal_uninit(&handle), NADREL_ERROR_PARAM);
  EXPECT_EQ(NadrelXMLParser_internal_init(&handle, (directory / "missing").c_str()), NADREL_ERROR_GENERAL);
  EXPECT_EQ(NadrelXMLParser_internal_init(nullptr, "any"), NADREL_ERROR_PARAM);
}

}  // namespace
}  // namespace nadrel
