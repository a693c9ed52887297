// Owners of system resources. The wrapper never throws, so each of them is empty when it could not be acquired.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

namespace nadrel {

template <typename T, typename... Arguments>
std::unique_ptr<T> tryMake(Arguments&&... arguments) {
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Arguments>(arguments)...));
}

/// Aligned to 16 bytes and not cleared, so that pages which are never used are never committed.
using WorkBuffer = std::unique_ptr<std::byte[]>;

inline WorkBuffer allocateWorkBuffer(int32_t size) {
  return WorkBuffer(size < 0 ? nullptr : new (std::nothrow) std::byte[size]);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

inline File openFile(const char* path, const char* mode) { return File(path ? std::fopen(path, mode) : nullptr); }

struct LibraryCloser {
  void operator()(void* library) const { dlclose(library); }
};
using SharedLibrary = std::unique_ptr<void, LibraryCloser>;

/// Points `function` at the library's symbol of that name. False if there is none.
template <typename Function>
bool bindSymbol(const SharedLibrary& library, const char* name, Function*& function) {
  function = reinterpret_cast<Function*>(dlsym(library.get(), name));
  return function != nullptr;
}

}  // namespace nadrel
