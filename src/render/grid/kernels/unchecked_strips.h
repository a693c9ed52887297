// The fast paths: strips whose every read and write is known to be inside.
//
// Each is kept a function of its own, so that its loop has the registers to itself, and works on copies of the images
// and the walk, which no store of a pixel can alias.
#pragma once

#include "render/grid/kernels/block_sampler.h"
#include "render/grid/kernels/cell_prefetcher.h"
#include "render/grid/kernels/cell_walk.h"
#include "render/grid/kernels/pixel_sampler.h"
#include "render/grid/kernels/scalar_sampler.h"

namespace nadrel::cell {

/// The strip's width is a multiple of `kBlocks` blocks, and not 0.
template <KernelRules kRules, Shape kShape, int kBlocks>
[[gnu::noinline, gnu::flatten]] void drawVectorBlocks(const CellImages<kRules.layout>& cellImages,
                                                      const Strip& cellStrip) {
  const CellImages images = cellImages;
  Strip strip = cellStrip;
  const CellPrefetcher prefetcher(images, strip.rowPair<kShape>());
  for (; !strip.isDone(); strip.advance<kShape>()) {
    const RowPair row = strip.rowPair<kShape>();
    if constexpr (kBlocks == 2) prefetcher.prefetch(images, row);
    BlockSampler<kRules, kShape, kBlocks>(images, row).draw();
  }
}

template <KernelRules kRules>
[[gnu::noinline, gnu::flatten]] void drawVectorPixels(const CellImages<kRules.layout>& cellImages,
                                                      const Strip& cellStrip) {
  const CellImages images = cellImages;
  const ScalarSampler<kRules, Bounds::Known> scalar(images);
  Strip strip = cellStrip;
  const CellPrefetcher prefetcher(images, strip.rowPair());
  for (; !strip.isDone(); strip.advance()) {
    const RowPair row = strip.rowPair();
    const int32_t gathered = row.width() & -kVectorPixels;
    if (gathered > 0) prefetcher.prefetch(images, row);
    gatherLumaOfPixels(images.src.luma, images.dst.luma, row.first(gathered));
    scalar.drawLumaOfPixels(row.after(gathered));
    scalar.drawChromaOfPixels(row);
  }
}

/// Each row pair of `strip` drawn by `drawRow(row)`, with the lines of the next cell prefetched.
template <KernelRules kRules, Shape kShape, typename DrawRow>
HWY_INLINE void drawPrefetchedRows(const CellImages<kRules.layout>& images, Strip strip, DrawRow drawRow) {
  const CellPrefetcher prefetcher(images, strip.rowPair<kShape>());
  for (; !strip.isDone(); strip.advance<kShape>()) {
    const RowPair row = strip.rowPair<kShape>();
    prefetcher.prefetch(images, row);
    drawRow(row);
  }
}

/// The strip's width is a multiple of kBlockWidth.
template <KernelRules kRules, Shape kShape>
[[gnu::noinline]] void drawUncheckedBlocks(const CellImages<kRules.layout>& cellImages, Strip strip) {
  if constexpr (isVectorised(kRules)) {
    const int32_t split = strip.end - (strip.end - strip.begin) % kVectorPixels;
    if (strip.begin < split)
      drawVectorBlocks<kRules, kShape, 2>(cellImages, {strip.walk, strip.rowPairs, strip.begin, split});
    if (split < strip.end)
      drawVectorBlocks<kRules, kShape, 1>(cellImages, {strip.walk, strip.rowPairs, split, strip.end});
  } else {
    const CellImages images = cellImages;
    const ScalarSampler<kRules, Bounds::Known> sampler(images);
    drawPrefetchedRows<kRules, kShape>(images, strip,
                                       [&](const RowPair& row) { sampler.template drawBlocks<kShape>(row); });
  }
}

template <KernelRules kRules>
[[gnu::noinline]] void drawUncheckedPixels(const CellImages<kRules.layout>& cellImages, Strip strip) {
  if constexpr (isVectorised(kRules)) {
    drawVectorPixels<kRules>(cellImages, strip);
  } else {
    const CellImages images = cellImages;
    const ScalarSampler<kRules, Bounds::Known> sampler(images);
    drawPrefetchedRows<kRules, Shape::General>(images, strip, [&](const RowPair& row) {
      if constexpr (kRules.filter == Filter::Copy) {
        copyRows(images, row);
      } else {
        sampler.drawPixels(row);
      }
    });
  }
}

}  // namespace nadrel::cell
