/*
 * Holds one counted reference to an object: a raw pointer or a copy calls incStrong, a move hands
 * the count over, and clear gives it back.
 */
#pragma once

#include <utility>

namespace android {

/// One strong reference to a RefBase object, or none.
template <typename T>
class sp {
 public:
  sp() = default;
  sp(T* object) : object_(object) {
    if (object_) object_->incStrong(this);
  }
  sp(const sp& other) : sp(other.object_) {}
  sp(sp&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~sp() { clear(); }

  // The parameter leaves with the old object, so its destructor drops that reference, on
  // self-assignment too.
  sp& operator=(sp other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  void clear() {
    // Nulled before decStrong, so that code run by the object's destruction finds this pointer
    // empty.
    if (T* object = std::exchange(object_, nullptr)) object->decStrong(this);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const sp& other) const = default;
  bool operator==(const T* other) const { return object_ == other; }

 private:
  T* object_ = nullptr;
};

}  // namespace android
