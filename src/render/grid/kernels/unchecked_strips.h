// The fast paths: strips whose every read and write is known to be inside. Each is kept a function of its own, with its
// own copy of the images, so that its loop has the registers to itself.
#pragma once

#include "render/grid/kernels/block_sampler.h"
#include "render/grid/kernels/cell_walk.h"
#include "render/grid/kernels/pixel_sampler.h"
#include "render/grid/kernels/scalar_sampler.h"

namespace nadrel::cell {

/// A cell walks down the frame, which no hardware prefetcher follows. So each row pair asks for the lines that it will
/// need in the next cell, to the right.
template <Layout kLayout>
HWY_INLINE void prefetchNextCell(const CellImages<kLayout>& images, const RowPair& row) {
  constexpr int kLineBytes = 64;
  const auto& [src, dst] = images;
#ifndef PF
#define PF 3
#endif
  for (int32_t ahead = row.width() + kLineBytes - 1; ahead < 2 * row.width() + kLineBytes - 1; ahead += kLineBytes) {
    const Position at = row.at(ahead);
    __builtin_prefetch(src.luma.address(pixelOf(at.x), pixelOf(at.y) + 1), 0, PF);
    __builtin_prefetch(src.luma.address(pixelOf(at.x), pixelOf(at.y) + 2), 0, PF);
    __builtin_prefetch(dst.luma.address(row.begin + ahead, row.y), 1, PF);
    __builtin_prefetch(dst.luma.address(row.begin + ahead, row.y + 1), 1, PF);
    for (size_t plane = 0; plane < (kLayout == Layout::Semiplanar420 ? 1 : src.chroma.size()); ++plane) {
      __builtin_prefetch(src.chroma[plane].address(pairOf(at.x), pairOf(at.y)), 0, PF);
      __builtin_prefetch(dst.chroma[plane].address((row.begin + ahead) >> 1, row.y >> 1), 1, PF);
    }
  }
}

template <KernelRules kRules, Shape kShape, int kBlocks>
[[gnu::noinline, gnu::flatten]] void drawVectorBlocks(const CellImages<kRules.layout> images, const CellWalk& walk, Strip strip) {
  forEachRowPair<kShape>(walk, strip, [&](const RowPair& row) {
    if constexpr (kBlocks == kBlocksPerVector) prefetchNextCell(images, row);
    BlockSampler<kRules, kShape, kBlocks>(images, row).draw();
  });
}

/// The strip's width is a multiple of kBlockWidth.
template <KernelRules kRules, Shape kShape>
[[gnu::noinline, gnu::flatten]] void drawUncheckedBlocks(const CellImages<kRules.layout>& images, const CellWalk& walk, Strip strip) {
  if constexpr (isVectorised(kRules)) {
    const int32_t split = strip.end - (strip.end - strip.begin) % (kBlocksPerVector * kBlockWidth);
    drawVectorBlocks<kRules, kShape, kBlocksPerVector>(images, walk, {strip.rowPairs, strip.begin, split});
    if (split < strip.end) drawVectorBlocks<kRules, kShape, 1>(images, walk, {strip.rowPairs, split, strip.end});
  } else {
    const ScalarSampler<kRules, Bounds::Known> sampler(images);
    forEachRowPair<kShape>(walk, strip, [&](const RowPair& row) { sampler.template drawBlocks<kShape>(row); });
  }
}

template <KernelRules kRules>
[[gnu::noinline, gnu::flatten]] void drawUncheckedPixels(const CellImages<kRules.layout> images, const CellWalk& walk, Strip strip) {
  const ScalarSampler<kRules, Bounds::Known> sampler(images);
  forEachRowPair<Shape::General>(walk, strip, [&](const RowPair& row) {
    if constexpr (kRules.filter == Filter::Copy) {
      copyRows(images, row);
    } else if constexpr (isVectorised(kRules)) {
      const int32_t gathered = row.width() & -kBlockWidth;
      gatherLumaOfPixels(images.src.luma, images.dst.luma, row.first(gathered));
      sampler.drawLumaOfPixels(row.after(gathered));
      sampler.drawChromaOfPixels(row);
    } else {
      sampler.drawPixels(row);
    }
  });
}

}  // namespace nadrel::cell
