// The pipeline's Halide buffers of doubles seen from their origins: a vector as its address, a matrix as rows.
#pragma once

#include <HalideRuntime.h>

#include <cstddef>

namespace nadrel::admm {

/// The address of element 0 in every dimension, which may lie outside the buffer's region.
inline double* originOf(const halide_buffer_t* buffer) {
  auto* origin = reinterpret_cast<double*>(buffer->host);
  for (int index = 0; index < buffer->dimensions; ++index) {
    origin -= ptrdiff_t{buffer->dim[index].min} * buffer->dim[index].stride;
  }
  return origin;
}

/// A two-dimensional buffer, row by row.
class Matrix {
 public:
  explicit Matrix(const halide_buffer_t* buffer) : origin_(originOf(buffer)), stride_(buffer->dim[1].stride) {}
  double* operator[](int row) const { return origin_ + row * stride_; }
  ptrdiff_t stride() const { return stride_; }

 private:
  double* origin_;
  ptrdiff_t stride_;
};

}  // namespace nadrel::admm
