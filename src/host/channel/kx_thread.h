// A thread that handles queued messages one at a time, in the order in which they were posted.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "nadrel/export.h"

/// A counting semaphore.
struct kx_sem {
  ~kx_sem();

  uint32_t count = 0;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
};

/// Waits for a unit and takes it. Returns 0, or the error number of the last wait on the condition.
NAD_EXPORT_MANGLED int kx_sem_wait(kx_sem* semaphore);
void kx_sem_post(kx_sem* semaphore);

/// A message. Its code tells the handler which derived type it is.
struct kx_msg {
  explicit kx_msg(uint32_t messageCode) : code(messageCode) {}
  virtual ~kx_msg() = default;

  uint32_t code;
};

/// A place in a thread's queue.
struct kx_cmd {
  std::unique_ptr<kx_msg> message;
  kx_cmd* next = nullptr;
};

/// The body of every such thread; `thread` is its kx_thread.
NAD_EXPORT_MANGLED void* kx_cmd_thread_func(void* thread);

/// Start it once, post from any thread, and stop it before it is destroyed.
class kx_thread {
 public:
  explicit kx_thread(const char* name) : name_(name) {}
  kx_thread(const kx_thread&) = delete;
  kx_thread& operator=(const kx_thread&) = delete;
  virtual ~kx_thread() { discardQueue(); }

  const char* name() const { return name_; }

  /// 0, or the error number of pthread_create.
  int start();

  /// Queues a message and, with `wait`, blocks until a handler acknowledges. -1 if the message is null or memory runs
  /// out: then nothing is queued or waited for.
  int post(std::unique_ptr<kx_msg> message, bool wait = false);

  /// Queues a command made beforehand, which allocates nothing. Ignores null.
  void postPrepared(std::unique_ptr<kx_cmd> command);

  /// Lets the messages queued so far run, then joins the thread if it was started. Later messages are released
  /// unhandled. Allocates nothing.
  void stop();

  /// Runs on the thread, with no lock held. Anyone else may call it only after stop.
  virtual void handle(const kx_msg& message) = 0;

 protected:
  /// Releases one poster that waits.
  void acknowledge() { kx_sem_post(&done_); }

 private:
  friend void* kx_cmd_thread_func(void* thread);

  void enqueue(kx_cmd* command);
  kx_cmd* dequeue();
  void discardQueue();

  const char* name_;
  std::mutex queueMutex_;
  kx_cmd* head_ = nullptr;  ///< The queue owns its commands, except `quit_`.
  kx_cmd** tail_ = &head_;
  kx_cmd quit_;
  kx_sem queued_;
  kx_sem done_;
  pthread_t thread_{};
  bool isRunning_ = false;
};
