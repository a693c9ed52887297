// How a context reaches what lent it its results (the adapter that finished its frame, or a channel's shared grid
// nodes), and learns when that is gone.
#pragma once

#include <atomic>
#include <mutex>
#include <new>
#include <utility>

#include "nadrel/result.h"

namespace nadrel {

/// Counted, so that it outlives its adapter for as long as a context holds it. Copying a reference allocates nothing.
class AdapterLink {
 public:
  class Reference {
   public:
    Reference() = default;
    Reference(const Reference& other) : link_(other.link_) { retain(); }
    Reference(Reference&& other) noexcept : link_(std::exchange(other.link_, nullptr)) {}
    Reference& operator=(Reference other) noexcept {
      std::swap(link_, other.link_);
      return *this;
    }
    ~Reference() {
      if (link_ && link_->references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete link_;
    }

    explicit operator bool() const { return link_ != nullptr; }

    /// `ask(owner)` while the owner lives, else NADREL_ERROR_STATE. The owner cannot go while it runs.
    template <typename Ask>
    NAD_NODISCARD nad_Result whileAlive(Ask ask) const {
      if (!link_) return NADREL_ERROR_STATE;
      const std::scoped_lock lock(link_->mutex_);
      return link_->owner_ ? ask(link_->owner_) : NADREL_ERROR_STATE;
    }

    /// The owner is going: every later question is answered NADREL_ERROR_STATE.
    void cut() const {
      if (!link_) return;
      const std::scoped_lock lock(link_->mutex_);
      link_->owner_ = nullptr;
    }

   private:
    friend class AdapterLink;
    explicit Reference(AdapterLink* link) : link_(link) {}
    void retain() const {
      if (link_) link_->references_.fetch_add(1, std::memory_order_relaxed);
    }

    AdapterLink* link_ = nullptr;
  };

  /// The first reference to a new link, or an empty one when memory runs out.
  static Reference create(void* owner) { return Reference(new (std::nothrow) AdapterLink(owner)); }

 private:
  explicit AdapterLink(void* owner) : owner_(owner) {}

  std::atomic<int32_t> references_ = 1;
  std::mutex mutex_;
  void* owner_;
};

}  // namespace nadrel
