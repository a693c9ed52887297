/*
 * Builds, wraps, views and copies image descriptors under the format numbering of one ImageBuild.
 * Most initialisers check their arguments, put together a complete description on the side and
 * hand it to assign, which releases the block the descriptor owned and keeps its heap; initOwned
 * and initByBuffer write the descriptor themselves. Ownership has no field of its own: it follows
 * from planes[0] and isExternal, so both must stay true to the block. Views carry a phase,
 * leadingColumns and leadingRows, which viewStart uses to find bytes and copy uses to refuse
 * partial units. partialCopy is two sub-image views followed by copy.
 */
#include "image/descriptor/image_build.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace nadrel {
namespace {

/// The rectangle of a view, in pixels of the source.
struct Area {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;

  bool isEmpty() const { return width < 1 || height < 1; }
  bool liesInside(const nad_Image& image) const {
    // The sums are taken in 64 bits: x = 2147483647 with width 1 compares as 2147483648 and is
    // refused, instead of wrapping to a negative number that would pass. A width or height of 0 is
    // accepted, even at the far edge.
    return x >= 0 && y >= 0 && width >= 0 && height >= 0 && int64_t{x} + width <= image.width &&
           int64_t{y} + height <= image.height;
  }
};

// planes[0] doubles as the address to give back to the heap, because layOutInBlock puts plane 0 at
// the start of the block. Changing planes[0] of an owned image therefore changes what is released.
bool ownsBlock(const nad_Image& image) { return image.planes[0] != nullptr && !image.isExternal; }

/// The format without pixels is still given one plane pointer.
int packedPlaneCount(const FormatLayout& layout) { return std::max(layout.planeCount(), 1); }

// Starts without addresses and with pitch 0; callers fill in the planes and pitches before they
// pass it to assign.
nad_Image foreignImage(int32_t width, int32_t height, int32_t format) {
  return wrapPlane(nullptr, width, height, 0, format);
}

/// Points the planes of `image` into `block`, one after the other, at their minimum pitches.
void layOutInBlock(nad_Image& image, const FormatLayout& layout, void* block) {
  auto* next = static_cast<uint8_t*>(block);
  for (int plane = 0; plane < layout.planeCount(); ++plane) {
    image.planes[plane] = next;
    image.pitches[plane] = static_cast<int32_t>(layout.minimumPitch(plane, image.width));
    // An image of zero bytes has a null block: its pitches are still set, but its addresses stay
    // null because nothing is added to a null pointer.
    if (next) next += layout.planeBytes(plane, image.width, image.height);
  }
}

/// Replaces what `image` describes, releasing its block and keeping its heap.
nad_Result assign(const ImageBuild& build, nad_Image& image, nad_Image description) {
  // The release comes first, and its failure returns before the descriptor changes. The
  // description is passed by value, so it may have been built from `image` itself.
  if (ownsBlock(image)) NAD_TRY(build.release(image.heap, image.planes[0]));
  description.heap = image.heap;
  image = description;
  return NADREL_OK;
}

// Makes `image` own pixels for the given size, keeping its block when the byte count stays the
// same. At one byte per pixel, 640 x 480 and 480 x 640 both need 307200 bytes, so the block is
// only laid out anew and still holds its old contents. Callers must have checked the size and the
// format.
NAD_NODISCARD nad_Result initOwned(const ImageBuild& build, nad_Image& image, int32_t width, int32_t height,
                                   int32_t format) {
  const FormatLayout& layout = build.info(format).layout;
  if (!layout.fitsInt32(width, height)) return NADREL_ERROR_PARAM;

  const uint64_t bytes = layout.imageBytes(width, height);
  void* block = ownsBlock(image) ? image.planes[0] : nullptr;
  // The old byte count is recomputed from the old size and format, so this has to run before
  // `image` is overwritten.
  if (block && bytes != build.info(image.format).layout.imageBytes(image.width, image.height)) {
    NAD_TRY(build.release(image.heap, block));
    block = nullptr;
  }
  if (!block && bytes > 0) {
    // If the allocation below fails, the descriptor must not keep an address that was just
    // released: ownsBlock would still report it and it would be released twice.
    std::fill_n(image.planes, kMaxPlanes, nullptr);
    // An image without a heap ends in NADREL_ERROR_MALLOC here; one that needs zero bytes does not
    // get this far.
    if (image.heap) block = build.allocate(image.heap, static_cast<uint32_t>(bytes));
    if (!block) return NADREL_ERROR_MALLOC;
  }

  // Fields not named here become zero, which clears isExternal and the phase left by an earlier
  // view.
  image = {.width = width, .height = height, .format = format, .heap = image.heap};
  layOutInBlock(image, layout, block);
  return NADREL_OK;
}

/// Whether `view` can show `area` of the first `planeCount` planes of `source`.
bool canView(const nad_Image* view, const nad_Image* source, const Area& area, int planeCount) {
  if (!view || !source || !area.liesInside(*source)) return false;
  // Becoming a view releases the block that the view would point into.
  if (view == source && ownsBlock(*source)) return false;
  // The view inherits these pitches and viewStart multiplies them by a row offset, so each plane
  // to be shown needs a positive one.
  return hasPlanes(*source, planeCount) &&
         std::all_of(source->pitches, source->pitches + planeCount, [](int32_t pitch) { return pitch > 0; });
}

/// The byte of `plane` at which a view at `area` of `source` starts. A source that is itself a view inside a unit
/// counts the columns and rows from the start of that unit, so a view of a view is the view of the first source.
uint8_t* viewStart(const nad_Image& source, const FormatInfo& format, int plane, const Area& area) {
  if (!source.planes[plane]) return nullptr;
  const PlaneLayout& layout = format.layout.planes[plane];
  const auto byteOf = [&](ptrdiff_t x) {
    // The order of the operations matters. With 4 bytes per 2 pixels, x = 3 gives byte 3 * 4 / 2 =
    // 6 under kPackedBytes, but 3 / 2 * 4 = 4, the start of its unit, under the other rules.
    return format.viewRule == ViewRule::kPackedBytes ? x * layout.bytesPerUnit / layout.pixelsPerUnit
                                                     : x / layout.pixelsPerUnit * layout.bytesPerUnit;
  };
  const auto rowOf = [&](ptrdiff_t y) { return y >> layout.verticalShift; };
  const ptrdiff_t column = source.leadingColumns;
  const ptrdiff_t row = source.leadingRows;
  // Offsets are differences between two positions counted from the unit's start. With units of 2
  // pixels in 2 bytes, leadingColumns 1 and area.x 1 give 2 - 0 = 2 bytes, where area.x alone
  // would give 0. Rows work alike: with verticalShift 1, leadingRows 1 and area.y 1 move down one
  // row.
  return source.planes[plane] + (rowOf(row + area.y) - rowOf(row)) * source.pitches[plane] + byteOf(column + area.x) -
         byteOf(column);
}

/// Records in `view` where, inside its first unit and chroma sample, a view at `area` of `source` starts.
void setPhase(nad_Image& view, const nad_Image& source, const FormatLayout& layout, const Area& area) {
  // The phase adds up across nested views: with widthAlignment 4, leadingColumns 3 and area.x 2
  // give 5 % 4 = 1. viewStart accounts for the whole units, so the remainder is enough.
  view.leadingColumns = static_cast<uint8_t>((source.leadingColumns + area.x) % layout.widthAlignment);
  view.leadingRows = static_cast<uint8_t>((source.leadingRows + area.y) % (1 << layout.rowGroupShift));
}

/// Whether the first unit of `image` holds pixels left of or above it, which belong to another image.
bool startsInsideAUnit(const nad_Image& image) { return image.leadingColumns != 0 || image.leadingRows != 0; }

int planeIndex(PlaneSelector selector) {
  // kU and kUv share index 1; the plane count decides in hasPlaneView which of the two a format
  // offers.
  return selector == PlaneSelector::kY ? 0 : selector == PlaneSelector::kV ? 2 : 1;
}

// Takes the engine's format value, so callers convert with toEngine first. A lone plane counts as
// Y only for kFormatUint8; kUv needs exactly two planes, kU and kV exactly three.
bool hasPlaneView(int32_t engineFormat, PlaneSelector selector) {
  const FormatInfo& format = formatInfo(engineFormat);
  if (format.viewRule == ViewRule::kNone) return false;
  const int planeCount = format.layout.planeCount();
  if (selector == PlaneSelector::kY) return planeCount > 1 || engineFormat == kFormatUint8;
  return planeCount == (selector == PlaneSelector::kUv ? 2 : 3);
}

/// The format of a one-plane view. These values are the same in every build.
int32_t planeViewFormat(PlaneSelector selector, int sampleBytes) {
  // sampleBytes is the unit size of plane 0. A value other than 1 gives kUv the 16-bit pair, and
  // one other than 1 or 2 gives a single plane the float format.
  if (selector == PlaneSelector::kUv) return sampleBytes == 1 ? kFormatUint88 : kFormatUint1616;
  return sampleBytes == 1 ? kFormatUint8 : sampleBytes == 2 ? kFormatUint16 : kFormatFloat;
}

// The extent comes from the source, so the destination must already have the same size and format,
// which copy ensures. Planes without padding on either side move in one piece; otherwise each row
// moves alone and the padding in the destination keeps its bytes.
void copyPlane(const nad_Image& destination, const nad_Image& source, int plane, const PlaneLayout& layout) {
  const int64_t rowBytes = layout.rowBytes(source.width);
  const int64_t rows = layout.rows(source.height);
  // memmove, because two views of one image may overlap.
  if (destination.pitches[plane] == rowBytes && source.pitches[plane] == rowBytes) {
    std::memmove(destination.planes[plane], source.planes[plane], rowBytes * rows);
    return;
  }
  for (int64_t y = 0; y < rows; ++y) {
    std::memmove(destination.planes[plane] + y * destination.pitches[plane],
                 source.planes[plane] + y * source.pitches[plane], rowBytes);
  }
}

/// Whether the first `planeCount` planes of `image` start and step at multiples of its samples' size.
bool isSampleAligned(const ImageBuild& build, const nad_Image& image, int planeCount) {
  // Null addresses and pitches of 0 pass. With an alignment of 4, a pitch of 642 is refused
  // because 642 % 4 = 2 would put the second row off a sample boundary.
  const int32_t alignment = sampleAlignmentOf(build.toEngine(image.format));
  for (int plane = 0; plane < planeCount; ++plane) {
    if (reinterpret_cast<uintptr_t>(image.planes[plane]) % alignment != 0) return false;
    if (image.pitches[plane] % alignment != 0) return false;
  }
  return true;
}

/// Whether `source` views the block that `destination` owns.
bool readsOwnBlock(const ImageBuild& build, const nad_Image& destination, const nad_Image& source) {
  if (!ownsBlock(destination)) return false;
  const uint8_t* block = destination.planes[0];
  const uint64_t bytes = build.info(destination.format).layout.imageBytes(destination.width, destination.height);
  return std::any_of(source.planes, source.planes + kMaxPlanes, [&](const uint8_t* plane) {
    // The range is half open: a plane that starts exactly at block + bytes lies outside the block.
    // std::less orders unrelated pointers too, which the built-in operators do not guarantee.
    return plane && std::less_equal()(block, plane) && std::less()(plane, block + bytes);
  });
}

}  // namespace

// Negative sizes and unknown queries give 0. U and UV share their cases because both name plane 1.
// The answers describe the unpadded layout that layOutInBlock produces, so initByBuffer can hold a
// buffer's size against them.
int32_t ImageBuild::size(int32_t width, int32_t height, int32_t format, int32_t query) const {
  if (width < 0 || height < 0) return 0;
  const FormatLayout& layout = info(format).layout;
  const auto bytes = [&](int plane) { return static_cast<int32_t>(layout.planeBytes(plane, width, height)); };
  const auto rows = [&](int plane) { return static_cast<int32_t>(layout.allocatedRows(plane, height)); };
  const auto pitch = [&](int plane) { return static_cast<int32_t>(layout.minimumPitch(plane, width)); };
  switch (query) {
    case NADREL_IMAGE_SIZE_ALL:
      return static_cast<int32_t>(layout.imageBytes(width, height));
    case NADREL_IMAGE_SIZE_Y:
      return bytes(0);
    case NADREL_IMAGE_SIZE_U:
    case NADREL_IMAGE_SIZE_UV:
      return bytes(1);
    case NADREL_IMAGE_SIZE_V:
      return bytes(2);
    case NADREL_IMAGE_LINES:
    case NADREL_IMAGE_LINES_Y:
      return rows(0);
    case NADREL_IMAGE_LINES_U:
    case NADREL_IMAGE_LINES_UV:
      return rows(1);
    case NADREL_IMAGE_LINES_V:
      return rows(2);
    case NADREL_IMAGE_PITCH_Y:
      return pitch(0);
    case NADREL_IMAGE_PITCH_U:
    case NADREL_IMAGE_PITCH_UV:
      return pitch(1);
    case NADREL_IMAGE_PITCH_V:
      return pitch(2);
    default:
      return 0;
  }
}

int32_t ImageBuild::formatNamed(const char* name) const {
  if (!name) return kFormatNone;
  const std::string_view wanted = name;
  // Format values run from 0 without gaps, so the first unknown one ends the search. The build's
  // own names win over aliases, and among equal names the lowest value wins.
  for (int32_t format = 0; knows(format); ++format) {
    if (wanted == info(format).name) return format;
  }
  for (const FormatName& alias : aliases) {
    // The alias value is returned as it stands, so the table must hold values in this build's
    // numbering.
    if (wanted == alias.name) return static_cast<int32_t>(alias.value);
  }
  return kFormatNone;
}

const char* ImageBuild::nameOf(int32_t format) const { return knows(format) ? info(format).name : "(unknown)"; }

nad_Result ImageBuild::destruct(nad_Image* image) const {
  if (!image) return NADREL_ERROR_PARAM;
  // assign needs the heap to release the block, so the heap is cleared only after that has
  // succeeded. A second call finds no block and succeeds as well.
  NAD_TRY(assign(*this, *image, {}));
  image->heap = nullptr;
  return NADREL_OK;
}

nad_Result ImageBuild::initWithPitch(nad_Image* image, int32_t width, int32_t height, const nad_ImagePlanes* planes,
                                     int32_t format) const {
  if (!image || width < 0 || height < 0 || !knows(format)) return NADREL_ERROR_PARAM;
  if (!planes) return initOwned(*this, *image, width, height, format);

  const size_t count = packedPlaneCount(info(format).layout);
  // The record is packed by plane count: the addresses, then the pitches directly behind them.
  // With 8-byte pointers the pitches begin at byte 8 for one plane, 16 for two and 24 for three,
  // so the record must have been packed for this same format.
  const auto* packed = reinterpret_cast<const std::byte*>(planes);
  nad_Image wrapper = foreignImage(width, height, format);
  std::memcpy(wrapper.planes, packed, count * sizeof(void*));
  std::memcpy(wrapper.pitches, packed + count * sizeof(void*), count * sizeof(int32_t));
  if (!isSampleAligned(*this, wrapper, static_cast<int>(count))) return NADREL_ERROR_PARAM;
  return assign(*this, *image, wrapper);
}

nad_Result ImageBuild::init(nad_Image* image, int32_t width, int32_t height, void* planes, int32_t format) const {
  if (!planes) return initWithPitch(image, width, height, nullptr, format);
  const FormatLayout& layout = info(format).layout;
  if (!image || width < 0 || height < 0 || !knows(format) || !layout.fitsInt32(width, height)) {
    return NADREL_ERROR_PARAM;
  }

  const int count = packedPlaneCount(layout);
  // For a one-plane format `planes` is the pixel address itself; otherwise it points to an array
  // of addresses. Taking its address turns the first case into the second.
  void* const* addresses = count == 1 ? &planes : static_cast<void* const*>(planes);
  nad_Image wrapper = foreignImage(width, height, format);
  for (int plane = 0; plane < count; ++plane) {
    wrapper.planes[plane] = static_cast<uint8_t*>(addresses[plane]);
    wrapper.pitches[plane] = static_cast<int32_t>(layout.minimumPitch(plane, width));
  }
  if (!isSampleAligned(*this, wrapper, count)) return NADREL_ERROR_PARAM;
  return assign(*this, *image, wrapper);
}

nad_Result ImageBuild::initByBuffer(nad_Image* image, int32_t width, int32_t height, void* buffer, int32_t bufferSize,
                                    int32_t format) const {
  if (!image || !buffer || width < 0 || height < 0 || !knows(format)) return NADREL_ERROR_PARAM;
  const FormatLayout& layout = info(format).layout;
  // fitsInt32 has to come before size, which narrows the total to int32_t: a wrapped total could
  // be below bufferSize and let a short buffer through.
  if (!layout.fitsInt32(width, height) || bufferSize < size(width, height, format, NADREL_IMAGE_SIZE_ALL) ||
      reinterpret_cast<uintptr_t>(buffer) % sampleAlignmentOf(toEngine(format)) != 0) {
    return NADREL_ERROR_PARAM;
  }

  *image = {.width = width, .height = height, .format = format, .isExternal = 1, .heap = image->heap};
  // isExternal is already set, so ownsBlock stays false and the buffer remains the caller's to
  // free.
  layOutInBlock(*image, layout, buffer);
  return NADREL_OK;
}

nad_Result ImageBuild::initSubImage(nad_Image* view, const nad_Image* source, int32_t x, int32_t y, int32_t width,
                                    int32_t height) const {
  if (!source) return NADREL_ERROR_PARAM;
  const Area area = {x, y, width, height};
  const FormatInfo& format = info(source->format);
  const int planeCount = packedPlaneCount(format.layout);
  if (!canView(view, source, area, planeCount)) return NADREL_ERROR_PARAM;
  // An empty view needs no address, so it is granted even where the format allows no views, as
  // long as the format is known.
  if (area.isEmpty() && !knows(source->format)) return NADREL_ERROR_PARAM;
  if (!area.isEmpty() && format.viewRule == ViewRule::kNone) return NADREL_ERROR_UNSUPPORTED;

  // The result is assembled apart from `view`, which may be the same descriptor as `source` and
  // would otherwise change while it is being read.
  nad_Image wrapper = foreignImage(width, height, source->format);
  for (int plane = 0; plane < planeCount; ++plane) {
    if (!area.isEmpty()) wrapper.planes[plane] = viewStart(*source, format, plane, area);
    wrapper.pitches[plane] = source->pitches[plane];
  }
  if (!area.isEmpty()) setPhase(wrapper, *source, format.layout, area);
  return assign(*this, *view, wrapper);
}

nad_Result ImageBuild::initPlaneView(PlaneSelector selector, nad_Image* view, const nad_Image* source, int32_t x,
                                     int32_t y, int32_t width, int32_t height) const {
  const Area area = {x, y, width, height};
  if (!canView(view, source, area, 1)) return NADREL_ERROR_PARAM;
  const int plane = planeIndex(selector);
  const int32_t pitch = source->pitches[plane];
  // This comes before hasPlaneView, so an empty area succeeds even for a plane the source does not
  // have. Its format is the 8-bit one whatever the source's samples are.
  if (area.isEmpty())
    return assign(*this, *view, wrapPlane(nullptr, width, height, pitch, planeViewFormat(selector, 1)));
  if (!hasPlaneView(toEngine(source->format), selector)) return NADREL_ERROR_UNSUPPORTED;

  const FormatInfo& format = info(source->format);
  const PlaneLayout& layout = format.layout.planes[plane];
  // The view is measured in units of its plane: with 2 pixels per unit and verticalShift 1, an
  // area of 6 x 4 becomes 3 x 2.
  return assign(
      *this, *view,
      wrapPlane(viewStart(*source, format, plane, area), width / layout.pixelsPerUnit, height >> layout.verticalShift,
                pitch, planeViewFormat(selector, format.layout.planes[0].bytesPerUnit)));
}

nad_Result ImageBuild::copy(nad_Image* destination, const nad_Image* source) const {
  if (!destination || !source) return NADREL_ERROR_PARAM;
  // Equal first addresses mean the same pixels, or two images without pixels; either counts as
  // done before the other checks.
  if (destination->planes[0] == source->planes[0]) return NADREL_OK;
  const FormatLayout& layout = info(source->format).layout;
  const int planeCount = layout.planeCount();
  if (isEmpty(*source) || planeCount == 0 || !hasPlanes(*source, planeCount)) return NADREL_ERROR_PARAM;
  // Whole units are copied: one that starts before a view's edge holds pixels of another image, and chroma that
  // such a view shares with them cannot be moved into a destination's grid of units.
  if (startsInsideAUnit(*source) || (destination->isExternal && startsInsideAUnit(*destination))) {
    return NADREL_ERROR_PARAM;
  }

  if (!destination->isExternal) {
    // Re-initialising would free the pixels before they are read.
    if (readsOwnBlock(*this, *destination, *source)) return NADREL_ERROR_PARAM;
    // This destination takes on the source's size and format. An external one cannot be resized,
    // so the branch below demands that it matches already.
    NAD_TRY(initOwned(*this, *destination, source->width, source->height, source->format));
  } else if (!haveSameSize(*destination, *source) || destination->format != source->format ||
             !hasPlanes(*destination, planeCount)) {
    return NADREL_ERROR_PARAM;
  }
  for (int plane = 0; plane < planeCount; ++plane) copyPlane(*destination, *source, plane, layout.planes[plane]);
  return NADREL_OK;
}

nad_Result ImageBuild::partialCopy(nad_Image* destination, const nad_Image* source, int32_t x, int32_t y,
                                   const nad_Rect* rect) const {
  if (!destination || !source || !rect) return NADREL_ERROR_PARAM;
  if (destination->planes[0] == source->planes[0] || rect->isEmpty()) return NADREL_OK;

  const FormatLayout& layout = info(destination->format).layout;
  const auto isOnGrid = [&](int32_t column, int32_t row) {
    // Negative values are excluded first because -2 % 2 is 0 and would pass. With widthAlignment 2
    // and rowGroupShift 1, column 4 and row 2 are on the grid, column 4 and row 3 are not.
    return column >= 0 && row >= 0 && column % layout.widthAlignment == 0 && row % (1 << layout.rowGroupShift) == 0;
  };
  if (layout.planeCount() == 0 || !isOnGrid(x, y) || !isOnGrid(rect->left, rect->top)) return NADREL_ERROR_PARAM;

  nad_Image to = {};
  nad_Image from = {};
  // The views do the bounds checks; an area that reaches outside is refused, not clipped.
  // Positions count from the image's own edge, so a source that starts inside a unit passes its
  // phase on to `from`, and copy refuses it.
  NAD_TRY(initSubImage(&to, destination, x, y, rect->width(), rect->height()));
  NAD_TRY(initSubImage(&from, source, rect->left, rect->top, rect->width(), rect->height()));
  return copy(&to, &from);
}

}  // namespace nadrel
