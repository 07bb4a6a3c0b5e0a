// threads.cpp: threads with an ideal-processor hint, auto-reset events and the recursive lock
// that stands in for a critical section.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/platform.h"

// Wraps pthreads in heap-allocated threads, events and locks that callers hold by pointer. A
// thread's record carries the function and argument in and the result out: ThreadEntry stores the
// result, and PlatJoinThread reads it and frees the record, so a thread is joined once and its
// pointer is dead afterwards. An event is a flag under a mutex, so a set made before the wait is
// not lost.
struct PlatThread {
  pthread_t handle;
  PlatThreadFn fn;
  void* arg;
  int idealProcessor;
  int result;
};

struct PlatEvent {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  bool set;
};

struct PlatLock {
  pthread_mutex_t mutex;
};

namespace {

void* ThreadEntry(void* raw) {
  auto* thread = static_cast<PlatThread*>(raw);
  thread->result = thread->fn(thread->arg);
  return nullptr;
}

timespec DeadlineAfter(uint32_t ms) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += long(ms % 1000) * 1000000L;
  // Carries whole seconds: 1500 ms from 10.7 s gives 11 s and 1200000000 ns, hence 12.2 s. Without
  // it the timed wait would refuse the deadline with EINVAL, and the loop in PlatWaitEvent, which
  // stops only on ETIMEDOUT, would spin.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace

PlatThread* PlatStartThread(PlatThreadFn fn, void* arg, int idealProcessor) {
  auto* thread = new PlatThread{pthread_t(), fn, arg, idealProcessor, 0};
  if (pthread_create(&thread->handle, nullptr, ThreadEntry, thread) != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

int PlatJoinThread(PlatThread* thread) {
  if (!thread) return -1;
  pthread_join(thread->handle, nullptr);
  // Read only after the join, which guarantees that ThreadEntry has finished writing it.
  int result = thread->result;
  delete thread;
  return result;
}

int PlatThreadIdealProcessor(PlatThread* thread) { return thread ? thread->idealProcessor : -1; }

int PlatProcessorCount() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count < 1 ? 1 : count > 255 ? 255 : int(count);
}

PlatEvent* PlatCreateEvent(bool initiallySet) {
  auto* event = new PlatEvent;
  pthread_mutex_init(&event->mutex, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Must be the clock DeadlineAfter reads; a condition variable measures by the realtime clock
  // unless told otherwise.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&event->cond, &attr);
  pthread_condattr_destroy(&attr);
  event->set = initiallySet;
  return event;
}

void PlatDestroyEvent(PlatEvent* event) {
  if (!event) return;
  pthread_cond_destroy(&event->cond);
  pthread_mutex_destroy(&event->mutex);
  delete event;
}

void PlatSetEvent(PlatEvent* event) {
  pthread_mutex_lock(&event->mutex);
  event->set = true;
  pthread_cond_signal(&event->cond);  // auto-reset: one waiter takes it
  pthread_mutex_unlock(&event->mutex);
}

void PlatResetEvent(PlatEvent* event) {
  pthread_mutex_lock(&event->mutex);
  event->set = false;
  pthread_mutex_unlock(&event->mutex);
}

bool PlatWaitEvent(PlatEvent* event, uint32_t timeoutMs) {
  pthread_mutex_lock(&event->mutex);
  if (timeoutMs == PLAT_INFINITE) {
    while (!event->set) pthread_cond_wait(&event->cond, &event->mutex);
  } else {
    timespec deadline = DeadlineAfter(timeoutMs);
    // A wake-up may be spurious, or another waiter may have taken the flag first, so the flag
    // decides. The deadline is absolute, so waiting again does not lengthen the total.
    while (!event->set) {
      if (pthread_cond_timedwait(&event->cond, &event->mutex, &deadline) == ETIMEDOUT) break;
    }
  }
  // The flag is read even after a timeout, so a set that arrives just then still counts. Clearing
  // it under the same mutex hands one set to one waiter.
  bool signalled = event->set;
  event->set = false;
  pthread_mutex_unlock(&event->mutex);
  return signalled;
}

PlatLock* PlatCreateLock() {
  auto* lock = new PlatLock;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&lock->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  return lock;
}

void PlatDestroyLock(PlatLock* lock) {
  if (!lock) return;
  pthread_mutex_destroy(&lock->mutex);
  delete lock;
}

void PlatEnterLock(PlatLock* lock) { pthread_mutex_lock(&lock->mutex); }
void PlatLeaveLock(PlatLock* lock) { pthread_mutex_unlock(&lock->mutex); }
