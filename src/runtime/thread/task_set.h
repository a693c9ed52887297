#pragma once

#include <initializer_list>
#include <new>
#include <span>

#include "runtime/thread/parallel.h"

namespace nadrel {

/// One task of a TaskSet: a copy of its body and what came of it.
struct SetTask {
  static constexpr size_t kMaxPrerequisites = 8;

  nad_Result (*run)(const void* body, int32_t index);
  alignas(void*) std::byte body[64];
  std::array<const SetTask*, kMaxPrerequisites> prerequisites;  ///< Null entries are ignored.
  nad_PelEvent event;
  nad_Result result;  ///< The body's own, or that of the prerequisite that cancelled it. Valid after wait().
};

/// The tasks that must succeed before another runs, as returned by TaskSet::submit. Null entries are ignored.
using After = std::initializer_list<const SetTask*>;

/// Submits `task` over [0, count), or runs it now without a pool. A failure to submit becomes the task's result.
void startSetTask(nad_Pel* pool, SetTask& task, int32_t count, After prerequisites);
/// Returns the OR of the tasks' results once they have all ended.
NAD_NODISCARD nad_Result waitForSetTasks(nad_Pel* pool, std::span<const SetTask> tasks);

/// Up to `Capacity` pool tasks that cannot outlive the scope: leaving it waits for them. Bodies are small lambdas that
/// return a nad_Result or nothing; declare what they refer to before the set. A task whose prerequisite failed is not
/// run. Without a running pool each task runs when it is submitted. Serves one thread.
template <size_t Capacity>
class TaskSet {
 public:
  explicit TaskSet(nad_Pel* pool) : pool_(runningPoolOrNull(pool)) {}
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;
  ~TaskSet() { static_cast<void>(wait()); }

  /// Runs body() once.
  template <typename Body>
  const SetTask* submit(Body body, After prerequisites = {}) {
    return submitFor(
        1, [body](int32_t) { return resultOf(body); }, prerequisites);
  }

  /// Runs body(index) over [0, count), spread over the workers.
  template <typename Body>
  const SetTask* submitFor(int32_t count, Body body, After prerequisites = {}) {
    static_assert(sizeof body <= sizeof(SetTask::body) && alignof(Body) <= alignof(void*), "capture less");
    static_assert(std::is_trivially_destructible_v<Body>);
    if (size_ == Capacity) __builtin_trap();

    SetTask& task = tasks_[size_++];
    new (task.body) Body(body);
    task.run = [](const void* stored, int32_t index) { return resultOf(*static_cast<const Body*>(stored), index); };
    startSetTask(pool_, task, count, prerequisites);
    return &task;
  }

  /// Waits for every task, even past a time-out, and returns the OR of their results. The set can then be filled again.
  [[nodiscard]] nad_Result wait() { return waitForSetTasks(pool_, {tasks_.data(), std::exchange(size_, 0)}); }

 private:
  nad_Pel* pool_;
  std::array<SetTask, Capacity> tasks_;
  size_t size_ = 0;
};

}  // namespace nadrel
