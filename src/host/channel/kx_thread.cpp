/*
 * Runs a worker loop over a linked queue of commands: enqueue links a command under queueMutex_
 * and then posts queued_, and the loop takes one unit before each dequeue. Stopping queues the
 * built-in quit_ behind whatever is already there, so earlier commands are handled first, and
 * leftovers are released after the join. Posters that wait block on done_, a second semaphore,
 * which the handler posts through acknowledge.
 */
#include "host/channel/kx_thread.h"

#include <cerrno>
#include <cstring>

#include "host/util/log.h"
#include "runtime/thread/thread.h"

kx_sem::~kx_sem() {
  pthread_cond_destroy(&condition);
  pthread_mutex_destroy(&mutex);
}

int kx_sem_wait(kx_sem* semaphore) {
  int error = 0;
  pthread_mutex_lock(&semaphore->mutex);
  while (semaphore->count == 0) error = pthread_cond_wait(&semaphore->condition, &semaphore->mutex);
  --semaphore->count;
  pthread_mutex_unlock(&semaphore->mutex);
  return error;
}

void kx_sem_post(kx_sem* semaphore) {
  pthread_mutex_lock(&semaphore->mutex);
  ++semaphore->count;
  pthread_cond_signal(&semaphore->condition);
  pthread_mutex_unlock(&semaphore->mutex);
}

void* kx_cmd_thread_func(void* thread) {
  kx_thread& self = *static_cast<kx_thread*>(thread);
  while (true) {
    if (const int error = kx_sem_wait(&self.queued_); error != 0 && error != EINVAL) {
      NAD_HOST_ERROR(nadrel::kGeneralTag, "(%s)[%d] kx_sem_wait error (%s)", __func__, __LINE__, std::strerror(error));
      return nullptr;
    }
    kx_cmd* next = self.dequeue();
    if (next == &self.quit_) return nullptr;
    if (const std::unique_ptr<kx_cmd> command{next}) self.handle(*command->message);
  }
}

int kx_thread::start() {
  // The offline channel's worker runs the engine, so it gets the stack of the library's own threads.
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) return error;
  int error = pthread_attr_setstacksize(&attributes, nadrel::kThreadStackBytes);
  if (error == 0) error = pthread_create(&thread_, &attributes, kx_cmd_thread_func, this);
  pthread_attr_destroy(&attributes);
  isRunning_ = error == 0;
  return error;
}

int kx_thread::post(std::unique_ptr<kx_msg> message, bool wait) {
  kx_cmd* command = message ? new (std::nothrow) kx_cmd{std::move(message)} : nullptr;
  if (!command) return -1;
  enqueue(command);
  // The handler must call acknowledge for this message, or the poster blocks forever. done_ is
  // shared, so an acknowledgement releases some waiting poster, not a particular one.
  if (wait) kx_sem_wait(&done_);
  return 0;
}

void kx_thread::postPrepared(std::unique_ptr<kx_cmd> command) {
  if (command && command->message) enqueue(command.release());
}

void kx_thread::stop() {
  if (!std::exchange(isRunning_, false)) return;
  enqueue(&quit_);
  pthread_join(thread_, nullptr);
  discardQueue();
}

void kx_thread::enqueue(kx_cmd* command) {
  {
    const std::scoped_lock lock(queueMutex_);
    *tail_ = command;
    tail_ = &command->next;
  }
  kx_sem_post(&queued_);
}

kx_cmd* kx_thread::dequeue() {
  const std::scoped_lock lock(queueMutex_);
  kx_cmd* command = head_;
  if (command) head_ = std::exchange(command->next, nullptr);
  // Once the last command is taken, tail_ still points at its next field. Without this reset the
  // following enqueue would write into a command that may already be deleted.
  if (!head_) tail_ = &head_;
  return command;
}

void kx_thread::discardQueue() {
  while (kx_cmd* command = dequeue()) {
    if (command != &quit_) delete command;
  }
}
