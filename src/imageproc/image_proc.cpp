/*
 * Fills and clears the context's two pointers; heap and pool stay the caller's and are not freed
 * here.
 */
#include "imageproc/image_proc.h"

namespace nadrel {

nad_Result nad_construct_ImageProc2(nad_ImageProc2* proc, nad_Heap2* heap) {
  if (!proc || !heap) return NADREL_ERROR_PARAM;
  *proc = {heap, nullptr};
  return NADREL_OK;
}

nad_Result nad_ImageProc2_init(nad_ImageProc2* proc) { return proc ? NADREL_OK : NADREL_ERROR_PARAM; }

nad_Result nad_ImageProc2_setPel(nad_ImageProc2* proc, nad_Pel* pool) {
  if (!proc) return NADREL_ERROR_PARAM;
  proc->pel = pool;
  return NADREL_OK;
}

nad_Result nad_ImageProc2_recycle(nad_ImageProc2* proc) { return nad_ImageProc2_setPel(proc, nullptr); }

// Clears the heap as well, so the context must be constructed again before further use.
nad_Result nad_destruct_ImageProc2(nad_ImageProc2* proc) {
  if (!proc) return NADREL_ERROR_PARAM;
  *proc = {};
  return NADREL_OK;
}

}  // namespace nadrel
