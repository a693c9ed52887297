#include "runtime/thread/task_set.h"

#include <algorithm>

namespace nadrel {
namespace {

// Results travel through the tasks, not the events: the pool forgets a prerequisite that failed before its dependant
// was submitted, and an event held for its status would tie up one of the pool's slots.
void runIndex(SetTask* task, int32_t index, const nad_PelWorkItem*) {
  nad_Result result = NADREL_OK;
  for (const SetTask* prerequisite : task->prerequisites) {
    if (prerequisite) result |= atomically(prerequisite->result);
  }
  if (result == NADREL_OK) result = task->run(task->body, index);
  if (result != NADREL_OK) atomically(task->result) |= result;
}

}  // namespace

void startSetTask(nad_Pel* pool, SetTask& task, int32_t count, After prerequisites) {
  if (prerequisites.size() > SetTask::kMaxPrerequisites) __builtin_trap();
  task.prerequisites = {};
  std::ranges::copy(prerequisites, task.prerequisites.begin());
  task.event = 0;
  task.result = NADREL_OK;

  std::array<nad_PelEvent, SetTask::kMaxPrerequisites> waitList;
  std::ranges::transform(task.prerequisites, waitList.begin(),
                         [](const SetTask* other) { return other ? other->event : 0; });
  const nad_Result submitted = nad_Pel_enqueueKernel(pool, &IndexedKernel<SetTask, runIndex>::kDescriptor, &task,
                                                     std::max(count, 0), waitList.size(), waitList.data(), &task.event);
  // A pool that stopped meanwhile takes nothing and gives no event: the task will never run.
  const bool dropped = pool && submitted == NADREL_OK && task.event == 0;
  atomically(task.result) |= dropped ? NADREL_TASK_CANCELLED : submitted;
  // The task reports through its own result; the event was held only to name it as a prerequisite.
  atomically(task.result) |= nad_Pel_releaseEvent(pool, task.event);
}

nad_Result waitForSetTasks(nad_Pel* pool, std::span<const SetTask> tasks) {
  // The last task first: while waiting for it this thread helps with all that were queued before it.
  nad_Result result = NADREL_OK;
  for (auto task = tasks.rbegin(); task != tasks.rend(); ++task) {
    result |= waitUntilEnded(pool, 1, &task->event);
    result |= task->result;
  }
  return result;
}

}  // namespace nadrel
