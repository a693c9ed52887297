#include "host/util/raw_image_file.h"

namespace nadrel {
namespace {

/// `transfer` is fread or fwrite.
template <typename Transfer>
bool transferRows(const File& file, const RawPlanes& planes, Transfer transfer) {
  for (const RawPlane& plane : planes) {
    if (plane.rowBytes < 1 || plane.rows < 1) continue;
    if (!plane.data) return false;
    for (ptrdiff_t y = 0; y < plane.rows; ++y) {
      std::byte* row = static_cast<std::byte*>(plane.data) + y * plane.pitch;
      if (transfer(row, plane.rowBytes, 1, file.get()) != 1) return false;
    }
  }
  return true;
}

}  // namespace

bool readPlanes(const File& file, const RawPlanes& planes) { return transferRows(file, planes, std::fread); }

bool writePlanes(const File& file, const RawPlanes& planes) {
  // A full disk may only show when the last bytes leave the stream's buffer.
  return transferRows(file, planes, std::fwrite) && std::fflush(file.get()) == 0;
}

}  // namespace nadrel
