#include "host/adapter/debug_dumps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>

#include "host/adapter/graphic_buffer_lock.h"
#include "host/adapter/image_file.h"
#include "host/util/code_tables.h"
#include "host/util/log.h"
#include "image/descriptor/format.h"
#include "image/descriptor/image_interface.h"

namespace nadrel {
namespace {

/// Added to the UTC hour of a directory's name, without a carry into the date.
constexpr int kHourOffset = 8;

constexpr video_stabilizer_str_map kSubdirectories[] = {
    {kDumpInput, "input"}, {kDumpOutput, "output"},      {kDumpDelay, "delay"},
    {kDumpGrid, "grid"},   {kDumpPointMap, "point_map"},
};

/// Has room for the longest dump directory and the longest name in it.
using Path = std::array<char, kDebugPathSize + 64>;

__attribute__((format(printf, 1, 2))) Path pathOf(const char* format, ...) {
  Path path;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(path.data(), path.size(), format, arguments);
  va_end(arguments);
  return path;
}

bool exists(const char* path) { return access(path, F_OK) == 0; }

NAD_NODISCARD nad_Result makeDirectory(const char* path) { return mkdir(path, 0777) == 0 ? NADREL_OK : kFailed; }

/// False, with the name empty, if it does not fit.
bool nameDirectory(char* directory, const char* basePath, int32_t delay) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const int length =
      std::snprintf(directory, kDebugPathSize, "%s/%04d%02d%02d_%02d%02d%02d_%d", basePath, utc.tm_year + 1900,
                    utc.tm_mon + 1, utc.tm_mday, utc.tm_hour + kHourOffset, utc.tm_min, utc.tm_sec, delay);
  if (length >= 0 && length < kDebugPathSize) return true;
  directory[0] = '\0';
  return false;
}

File openOrLog(const Path& path, const char* mode) {
  File file = openFile(path.data(), mode);
  if (!file) NAD_HOST_ERROR(kAdapterTag, "Failed to fopen %s ", path.data());
  return file;
}

/// Ends a line with the nine values.
void printMatrix(const File& file, const nadrel_VideoStabilizer_Matrix3x3& matrix, int decimals = 6) {
  for (const double value : matrix.m) std::fprintf(file.get(), " %.*lf", decimals, value);
  std::fputc('\n', file.get());
}

void dump_image(const AdapterState& adapter, const nadrel_ImageDataEx& image, const char* folder, int32_t index) {
  const char* extension = nad_Image_isYuv10b420Semiplanar(adapter.format) ? "P010" : "yuv";
  const Path path =
      pathOf("%s/%s/%05d_%dx%d.%s", adapter.debug_dir, folder, index, image.width, image.height, extension);
  if (write_ImageDataEx(&image, path.data(), adapter.format) != NADREL_OK) {
    NAD_HOST_ERROR(kAdapterTag, "%s Failed to write %s \n", __func__, path.data());
  }
}

/// Whether the engine would take the record. One that it refuses need not have the pixels that it describes.
bool isReadable(const nadrel_ImageDataEx& image, int32_t format) {
  nad_Image view{};  // A view of the host's planes, which owns nothing.
  return nad_IF_initImageEx(&view, &image, format) == NADREL_OK;
}

void dumpBuffer(const AdapterState& adapter, DumpBit bit, const _video_stabilizer_buffer* buffer, int32_t index) {
  if (!(adapter.dump_mask & bit)) return;
  const char* folder = lookup_string(bit, std::size(kSubdirectories), kSubdirectories);
  if (hasType(buffer, BUFFER_TYPE_HEAP)) {
    if (isReadable(buffer->image, adapter.format)) dump_image(adapter, buffer->image, folder, index);
  } else if (hasType(buffer, BUFFER_TYPE_GRAPHIC)) {
    const LockedBuffer locked(buffer->graphic, LockedBuffer::kRead, adapter.format);
    if (locked.image()) dump_image(adapter, *locked.image(), folder, index);
  }
}

void printGrid(const File& file, const AdapterState& adapter, const _video_stabilizer_context& context) {
  std::fprintf(file.get(), "I %d %d %d %d %lf \n", adapter.in_width, adapter.in_height, context.grid.nx,
               context.grid.ny, adapter.total_zoom_ratio / adapter.pre_zoom_ratio);
  if (context.matrices_valid) {
    std::fputs("Rv", file.get());
    printMatrix(file, context.stable_matrix);
    std::fputs("MA", file.get());
    printMatrix(file, context.alignment_matrix);
  }
  int index = 0;
  for (const auto& [x, y] : context.nodes()) std::fprintf(file.get(), "G %d %.20lf %.20lf\n", index++, x, y);
}

}  // namespace

void dumpInput(const AdapterState& adapter, const _video_stabilizer_buffer* input) {
  dumpBuffer(adapter, kDumpInput, input, adapter.frame_count);
}

void dumpOutput(const AdapterState& adapter, const _video_stabilizer_buffer* output) {
  dumpBuffer(adapter, kDumpOutput, output, adapter.outputIndex());
}

void dumpGrid(const AdapterState& adapter, const _video_stabilizer_context& context) {
  if (!(adapter.dump_mask & kDumpGrid)) return;
  const File grid = openOrLog(pathOf("%s/grid/grid_%05d.txt", adapter.debug_dir, adapter.outputIndex()), "wb");
  if (!grid) return;
  printGrid(grid, adapter, context);

  if (!context.matrices_valid) return;
  if (const File matrices = openOrLog(pathOf("%s/stable_matrix.txt", adapter.debug_dir), "a")) {
    std::fprintf(matrices.get(), "%d", adapter.outputIndex());
    printMatrix(matrices, context.stable_matrix);
  }
}

void dumpAppliedTransform(const AdapterState& adapter, const _video_stabilizer_context& context) {
  if (!(adapter.dump_mask & kDumpInput) || !context.transform) return;
  const File file = openFile(pathOf("%s/applied_transform.txt", adapter.debug_dir).data(), "a");
  if (!file) return;
  std::fprintf(file.get(), "M %d", adapter.outputIndex());
  printMatrix(file, context.transform->matrix, 10);
  if (const auto& crop = context.applied_crop) {
    std::fprintf(file.get(), "R %d %d %d %d %d\n", adapter.outputIndex(), crop->sx, crop->sy, crop->ex, crop->ey);
  }
}

void dumpPointMap(const AdapterState& adapter, const video_stabilizer_point_map& map, int32_t isInside) {
  if (!(adapter.dump_mask & kDumpPointMap)) return;
  if (const File file = openOrLog(pathOf("%s/point_map/map.txt", adapter.debug_dir), "a")) {
    std::fprintf(file.get(), "D %d %d %lf %lf %lf %lf\n", adapter.outputIndex() - 1, isInside, map.src.x, map.src.y,
                 map.dst.x, map.dst.y);
  }
}

}  // namespace nadrel

using namespace nadrel;

nad_Result make_debug_path(char* directory, const char* basePath, int32_t dumpMask, int32_t delay) {
  if (!directory || !basePath || !nameDirectory(directory, basePath, delay)) return kFailed;
  nad_Result result = exists(basePath) ? NADREL_OK : makeDirectory(basePath) | 1;
  if (exists(directory)) return result;

  result |= makeDirectory(directory);
  for (const auto& [bit, name] : kSubdirectories) {
    if (dumpMask & bit) result |= makeDirectory(pathOf("%s/%s", directory, name).data());
  }
  return result;
}
