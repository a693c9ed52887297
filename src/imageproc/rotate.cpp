#include "imageproc/rotate.h"

#include <array>
#include <cstring>

#include "imageproc/plane_walk.h"
#include "imageproc/transpose.h"
#include "runtime/math/rounding.h"
#include "runtime/thread/task_set.h"

namespace nadrel {
namespace {

/// A tile's rows stay in the cache on both sides while it is transposed. A task index is one row of tiles.
constexpr int32_t kTileSide = 64;

/// Moves each pixel by an exchange of the axes, if any, followed by mirrorings in the destination.
struct Transform {
  bool swapsAxes;
  bool mirrorsX;
  bool mirrorsY;

  constexpr Transform then(Transform next) const {
    return {swapsAxes != next.swapsAxes, (next.swapsAxes ? mirrorsY : mirrorsX) != next.mirrorsX,
            (next.swapsAxes ? mirrorsX : mirrorsY) != next.mirrorsY};
  }

  constexpr Transform inverse() const { return swapsAxes ? Transform{true, mirrorsY, mirrorsX} : *this; }
};

/// What turns an upright picture into one stored with each EXIF orientation, from 1 on.
constexpr std::array<Transform, 8> kFromUpright = {{
    {false, false, false},  // Upright.
    {false, true, false},   // Mirrored left to right.
    {false, true, true},    // A half turn.
    {false, false, true},   // Mirrored top to bottom.
    {true, false, false},   // Transposed.
    {true, false, true},    // A quarter turn counter-clockwise.
    {true, true, true},     // Transposed along the other diagonal.
    {true, true, false},    // A quarter turn clockwise.
}};

bool isOrientation(int32_t code) { return code >= 1 && code <= std::ssize(kFromUpright); }

template <size_t kBytes>
void mirrorRow(uint8_t* __restrict out, const uint8_t* row, ptrdiff_t width) {
  for (ptrdiff_t x = 0; x < width; ++x) std::memcpy(out + x * kBytes, row + (width - 1 - x) * kBytes, kBytes);
}

/// Vertical mirroring costs nothing: it is a view with a negative pitch. That leaves copying, mirroring and
/// transposing.
template <size_t kBytes>
void moveBand(const PlanePair& planes, Transform transform, int32_t band) {
  PlaneView<RawPixel<kBytes>> destination(planes.destination);
  PlaneView<const RawPixel<kBytes>> source(planes.source);
  if (transform.mirrorsY) destination = destination.upsideDown();
  if (transform.swapsAxes && transform.mirrorsX) source = source.upsideDown();

  const int32_t top = band * kTileSide;
  const int32_t rows = std::min(kTileSide, source.height() - top);
  if (transform.swapsAxes) {
    for (int32_t left = 0; left < source.width(); left += kTileSide) {
      const int32_t columns = std::min(kTileSide, source.width() - left);
      transpose<kBytes>(destination.window(top, left, rows, columns), source.window(left, top, columns, rows));
    }
    return;
  }
  for (int32_t y = top; y < top + rows; ++y) {
    if (transform.mirrorsX) {
      mirrorRow<kBytes>(destination.row(y)->data(), source.row(y)->data(), source.width());
    } else {
      std::copy_n(source.row(y), source.width(), destination.row(y));
    }
  }
}

constexpr std::array kBandMovers = {moveBand<1>, moveBand<2>, moveBand<3>, moveBand<4>};

bool isRotatable(int32_t format) {
  using enum FormatFamily;
  return isOneOf(format, {kFormatUint8, kFormatInt16, kFormatUint16, kFormatInt32, kFormatFloat, kFormatUint88,
                          NADREL_IMAGE_FORMAT_HSV}) ||
         isInFamily(format, kRgb, kUint8888, kYuv444Interleaved, kYuv444Planar, kYuv420Planar, kYuv420Semiplanar,
                    kYvu420Semiplanar);
}

bool hasTurnedSize(const nad_Image& destination, const nad_Image& source, Transform transform) {
  if (!transform.swapsAxes) return haveSameSize(destination, source);
  return destination.width == source.height && destination.height == source.width;
}

NAD_NODISCARD nad_Result movePlanes(nad_Pel* pool, const nad_Image& destination, const nad_Image& source,
                                    Transform transform) {
  std::array<PlanePair, kMaxPlanes> jobs;
  size_t jobCount = 0;
  NAD_TRY(forEachPlane(destination, source, [&](const PlanePair& planes) { jobs[jobCount++] = planes; }));

  TaskSet<kMaxPlanes> tasks(pool);
  for (const PlanePair& job : std::span(jobs.data(), jobCount)) {
    const auto move = kBandMovers[formatInfo(job.source.format).layout.planes[0].bytesPerUnit - 1];
    tasks.submitFor(ceilDiv(job.source.height, kTileSide),
                    [&job, move, transform](int32_t band) { move(job, transform, band); });
  }
  return tasks.wait();
}

}  // namespace

nad_Result nad_ImageProc2_rotateImageEx(nad_ImageProc2* proc, nad_Image* destination, const nad_Image* source,
                                        int32_t destinationOrientation, int32_t sourceOrientation) {
  if (!proc || !destination || !source || !isOrientation(destinationOrientation) || !isOrientation(sourceOrientation)) {
    return NADREL_ERROR_PARAM;
  }
  const Transform transform =
      kFromUpright[sourceOrientation - 1].inverse().then(kFromUpright[destinationOrientation - 1]);
  if (destination->format != source->format || !isRotatable(source->format) ||
      !hasTurnedSize(*destination, *source, transform) || sharePlane(*destination, *source)) {
    return NADREL_ERROR_UNSUPPORTED;
  }
  return movePlanes(proc->pel, *destination, *source, transform);
}

}  // namespace nadrel
