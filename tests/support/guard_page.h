#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>

namespace nadrel {

/// Memory of `size` bytes that ends where an unreadable page begins, so that a read or write past its end faults in
/// any build.
class BufferBeforeAGuardPage {
 public:
  explicit BufferBeforeAGuardPage(size_t size) : size_(size) {
    pages_ =
        static_cast<std::byte*>(mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(pages_, MAP_FAILED);
    EXPECT_EQ(mprotect(pages_ + kPage, kPage, PROT_NONE), 0);
  }
  BufferBeforeAGuardPage(const BufferBeforeAGuardPage&) = delete;
  BufferBeforeAGuardPage& operator=(const BufferBeforeAGuardPage&) = delete;
  ~BufferBeforeAGuardPage() { munmap(pages_, 2 * kPage); }

  void* get() const { return pages_ + kPage - size_; }

 private:
  static constexpr size_t kPage = 65536;  // A multiple of every page size in use.
  std::byte* pages_;
  size_t size_;
};

}  // namespace nadrel
