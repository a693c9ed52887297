#include "smoothing/solver/halide_errors.h"

#include <HalideRuntime.h>

namespace nadrel {
namespace {

// The message says no more than the code that the reporter returns, and the camera service has no use for it.
void returnToThePipeline(void* /*userContext*/, const char* /*message*/) {}

// Set while the library loads, before any pipeline can run, and never changed afterwards.
[[maybe_unused]] const halide_error_handler_t runtimeHandler = halide_set_error_handler(returnToThePipeline);

}  // namespace

nad_Result resultOfHalideRun(int code) {
  if (code == 0) return NADREL_OK;
  return code == halide_error_code_out_of_memory ? NADREL_ERROR_MALLOC : NADREL_ERROR_INTERNAL;
}

}  // namespace nadrel
