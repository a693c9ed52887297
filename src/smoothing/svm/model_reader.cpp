/*
 * Parses a text SVM model in two passes over the stream: header words up to "SV", then one line
 * per support vector. The header's counts size the tables, so they are checked against each other
 * and against the file size before the vectors are allocated. The vectors' nodes share one block,
 * whose length comes from counting colons ahead of the parsing. A failure returns at once and
 * frees nothing, leaving what was allocated reachable from the caller's structures.
 */
#include "smoothing/svm/model_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <numeric>
#include <string_view>

#include "runtime/heap/heap_array.h"

namespace nadrel {
namespace {

constexpr nad_Result kMalformed = NADREL_ERROR_STATE;
// Zero cannot serve here, since a total_sv of 0 is accepted.
constexpr int32_t kNotGiven = -1;

// A name's position is cast to the enum's value, so the order of both lists is fixed.
constexpr std::array<std::string_view, 5> kTypeNames = {"c_svc", "nu_svc", "one_class", "epsilon_svr", "nu_svr"};
constexpr std::array<std::string_view, 5> kKernelNames = {"linear", "polynomial", "rbf", "sigmoid", "precomputed"};

/// Whether the whole text is a number that fits. Unlike strtod, this does not depend on the host's locale.
template <typename Number>
bool parse(std::string_view text, Number& number) {
  // from_chars, unlike strtod, refuses a leading plus sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const std::from_chars_result parsed = std::from_chars(text.data(), end, number);
  // Stopping short of the end means trailing characters, so "12abc" is refused, as is empty text.
  return parsed.ec == std::errc() && parsed.ptr == end;
}

/// Takes the next blank-separated field off the line; empty at its end.
std::string_view takeField(std::string_view& line) {
  constexpr std::string_view kBlanks = " \t\r\n";
  // With no match the search gives npos, which the minimum turns into the end of the line. From "
  // 0.5 1:2" this takes "0.5" and leaves " 1:2".
  line.remove_prefix(std::min(line.find_first_not_of(kBlanks), line.size()));
  const std::string_view field(line.data(), std::min(line.find_first_of(kBlanks), line.size()));
  line.remove_prefix(field.size());
  return field;
}

// Accepts "3:0.25" as index 3 and value 0.25, and refuses "3:", "0.25" and "-1:0.25".
bool parseFeature(std::string_view field, nad_Svm_Node& node) {
  const size_t colon = field.find(':');
  if (colon == std::string_view::npos || !parse({field.data(), colon}, node.index)) return false;
  field.remove_prefix(colon + 1);
  return node.index >= 0 && parse(field, node.value);
}

class ModelReader {
 public:
  ModelReader(nad_Svm& svm, std::FILE* file) : svm_(svm), model_(*svm.model), file_(file) {}

  NAD_NODISCARD nad_Result read() {
    if (std::fseek(file_, 0, SEEK_END) != 0) return kMalformed;
    fileSize_ = std::ftell(file_);
    std::rewind(file_);
    // The capacity must start above 0, because growLine doubles it.
    NAD_TRY(reallocateZeroed(svm_.heap, svm_.line, svm_.lineCapacity));

    model_.classCount = model_.vectorCount = kNotGiven;
    // The end of the file yields an empty key, which readHeaderEntry refuses, so a header without
    // "SV" cannot loop forever.
    for (std::string_view key = readWord(); key != "SV"; key = readWord()) NAD_TRY(readHeaderEntry(key));
    if (!isHeaderComplete()) return kMalformed;
    NAD_TRY(readVectors());
    model_.ownsVectors = 1;
    return NADREL_OK;
  }

 private:
  /// Valid until the next call; empty at the end of the file.
  std::string_view readWord() {
    // The width leaves one of word_'s 81 bytes for the terminator. A longer word is split, its
    // rest coming back as the next word.
    if (std::fscanf(file_, "%80s", word_.data()) != 1) word_[0] = '\0';
    return word_.data();
  }

  /// Valid until the next call; empty at the end of the file.
  NAD_NODISCARD nad_Result readLine(std::string_view& line) {
    size_t length = 0;
    for (int character; (character = std::fgetc(file_)) != EOF;) {
      // Growing before the write keeps the newline in the line, so a blank line has length 1 and
      // length 0 means the end of the file.
      if (length == static_cast<size_t>(svm_.lineCapacity)) NAD_TRY(growLine());
      svm_.line[length++] = static_cast<char>(character);
      if (character == '\n') break;
    }
    line = {svm_.line, length};
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result growLine() {
    // Computed in 64 bits, so that doubling 2^30 gives a number to refuse and not an overflow.
    const int64_t capacity = int64_t{2} * svm_.lineCapacity;
    char* longer = std::in_range<int32_t>(capacity) ? allocate<char>(svm_.heap, capacity) : nullptr;
    if (!longer) return NADREL_ERROR_MALLOC;
    // The old buffer is released only after the new one exists, so a failed growth leaves
    // svm_.line valid for the caller to free.
    std::copy_n(svm_.line, svm_.lineCapacity, longer);
    release(svm_.heap, svm_.line);
    svm_.line = longer;
    svm_.lineCapacity = static_cast<int32_t>(capacity);
    return NADREL_OK;
  }

  template <typename Enum>
  NAD_NODISCARD nad_Result readName(std::span<const std::string_view> names, Enum& value, const char* complaint) {
    const auto found = std::ranges::find(names, readWord());
    if (found == names.end()) {
      std::fputs(complaint, stderr);
      return kMalformed;
    }
    value = static_cast<Enum>(found - names.begin());
    return NADREL_OK;
  }

  /// A count sizes the arrays that follow it, so it must not change.
  NAD_NODISCARD nad_Result readCount(int32_t& count, int32_t smallest) {
    // The order matters: a count given twice is refused before another word is read or the first
    // value is overwritten.
    return count == kNotGiven && parse(readWord(), count) && count >= smallest ? NADREL_OK : kMalformed;
  }

  template <typename Number>
  NAD_NODISCARD nad_Result readArray(Number*& array, int64_t count) {
    // A repeated key would replace an array already read, and the length is unknown until nr_class
    // has come. A number takes at least one byte, which bounds the count by the file size.
    if (array || model_.classCount == kNotGiven || count > fileSize_) return kMalformed;
    NAD_TRY(reallocateZeroed(svm_.heap, array, count));
    return std::all_of(array, array + count, [&](Number& number) { return parse(readWord(), number); }) ? NADREL_OK
                                                                                                        : kMalformed;
  }

  // The key is a view of word_, so a branch may read the next word only after its comparison.
  NAD_NODISCARD nad_Result readHeaderEntry(std::string_view key) {
    if (key == "svm_type") return readName(kTypeNames, model_.type, "unknown svm type.\n");
    if (key == "kernel_type") return readName(kKernelNames, model_.kernel, "unknown kernel function.\n");
    if (key == "gamma") return parse(readWord(), model_.gamma) ? NADREL_OK : kMalformed;
    if (key == "nr_class") return readCount(model_.classCount, 1);
    if (key == "total_sv") return readCount(model_.vectorCount, 0);
    if (key == "rho") return readArray(model_.rho, model_.pairCount());
    if (key == "probA") return readArray(model_.probA, model_.pairCount());
    if (key == "probB") return readArray(model_.probB, model_.pairCount());
    if (key == "label") return readArray(model_.labels, model_.classCount);
    if (key == "nr_sv") return readArray(model_.vectorsPerClass, model_.classCount);
    // No branch has read on by now, so word_ still holds the unknown key.
    if (!key.empty()) std::fprintf(stderr, "unknown text in model file: [%s]\n", word_.data());
    return kMalformed;
  }

  bool isHeaderComplete() const {
    // These three arrays are required; probA and probB may be missing. Their presence also proves
    // that classCount was given and is at least 1, as the minimum below needs.
    if (!model_.rho || !model_.labels || !model_.vectorsPerClass) return false;
    const std::span counts(model_.vectorsPerClass, model_.classCount);
    // Negative counts are ruled out first, since -2 and 5 would pass for 3. A missing total_sv is
    // still -1, which no sum of the rest can equal. The last test bounds the coefficient table.
    return std::ranges::min(counts) >= 0 &&
           std::accumulate(counts.begin(), counts.end(), int64_t{0}) == model_.vectorCount &&
           int64_t{model_.vectorCount} * model_.classCount <= fileSize_;
  }

  NAD_NODISCARD nad_Result countFeatures(int64_t& count) {
    // The count reads to the end of the file, so the position has to be restored for the parsing.
    const long start = std::ftell(file_);
    for (int character; (character = std::fgetc(file_)) != EOF;) count += character == ':';
    return std::fseek(file_, start, SEEK_SET) == 0 ? NADREL_OK : kMalformed;
  }

  /// Both tables have a spare entry, so that even an empty one has a first entry to own the block.
  NAD_NODISCARD nad_Result allocateVectors(int64_t nodeCount) {
    const int64_t rows = model_.classCount - 1;
    NAD_TRY(reallocateZeroed(svm_.heap, model_.coefficients, rows + 1));
    // One block holds the rows end to end, and the other row pointers lead into it. Three classes
    // and 10 vectors make two rows, the second starting at entry 10.
    NAD_TRY(reallocateZeroed(svm_.heap, model_.coefficients[0], rows * model_.vectorCount));
    for (int64_t row = 1; row < rows; ++row) {
      model_.coefficients[row] = model_.coefficients[row - 1] + model_.vectorCount;
    }
    NAD_TRY(reallocateZeroed(svm_.heap, model_.vectors, int64_t{model_.vectorCount} + 1));
    return reallocateZeroed(svm_.heap, model_.vectors[0], nodeCount);
  }

  /// Takes the vector's nodes off the front of `room`.
  bool parseVector(std::string_view line, int32_t vector, std::span<nad_Svm_Node>& room) {
    // With one class there is no coefficient to miss, so a file that ends early would otherwise
    // pass for vectors without features.
    if (line.empty()) return false;
    for (int32_t row = 0; row < model_.classCount - 1; ++row) {
      if (!parse(takeField(line), model_.coefficients[row][vector])) return false;
    }
    // Vector 0 gets the front of the block, so vectors[0] goes on owning it.
    model_.vectors[vector] = room.data();
    while (!room.empty()) {
      nad_Svm_Node& node = room.front();
      // The end marker uses up a node too, so the next vector starts right behind it.
      room = room.subspan(1);
      const std::string_view field = takeField(line);
      if (field.empty()) {
        node.index = nad_Svm_Node::kEnd;
        return true;
      }
      if (!parseFeature(field, node)) return false;
    }
    // A feature without room for an end marker after it is refused here, before anything is
    // written past the block.
    return false;
  }

  NAD_NODISCARD nad_Result readVectors() {
    std::string_view line;
    NAD_TRY(readLine(line));  // What is left of the line of "SV".
    // One end marker per vector, to which a node per colon is added: "0.5 1:1 3:2" and "-0.5 2:1"
    // need 2 + 3 = 5. Colons after the last vector merely make the block larger.
    int64_t nodeCount = model_.vectorCount;
    NAD_TRY(countFeatures(nodeCount));
    NAD_TRY(allocateVectors(nodeCount));

    std::span<nad_Svm_Node> room(model_.vectors[0], nodeCount);
    for (int32_t vector = 0; vector < model_.vectorCount; ++vector) {
      NAD_TRY(readLine(line));
      if (!parseVector(line, vector, room)) return kMalformed;
    }
    return NADREL_OK;
  }

  nad_Svm& svm_;
  nad_Svm_Model& model_;
  std::FILE* file_;
  int64_t fileSize_ = 0;  ///< No honest count is larger, so a lying one is refused before it takes any memory.
  std::array<char, 81> word_ = {};
};

}  // namespace

nad_Result readSvmModel(nad_Svm& svm, std::FILE* file) { return ModelReader(svm, file).read(); }

}  // namespace nadrel
