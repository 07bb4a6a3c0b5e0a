// worker_pool.cpp: the start / taken / idle protocol of the pixel workers (see worker_pool.h).
#include "core/worker_pool.h"

#include <atomic>
#include <cstring>

#include "platform/platform.h"

namespace {

struct Worker {
  PixelJob job = {};
  PlatEvent* start = nullptr;  // auto-reset, off: a job is waiting
  PlatEvent* taken = nullptr;  // auto-reset, off: the worker has copied its orders
  PlatEvent* idle = nullptr;   // auto-reset, on: the worker has finished its job
  PlatThread* thread = nullptr;
  bool posted = false;         // posted to since the poster last waited
};

struct WorkerPool {
  Worker workers[kMaxWorkers];
  int count = 0;
  // Workers leave on this flag, set only by StopWorkerPool: a quit requested in the middle of a
  // frame must not strand a poster waiting for a worker that has already gone.
  std::atomic<bool> stopping{false};
  PixelJobFn handlers[kPixelJobCodeCount] = {};
};
WorkerPool pool;

int WorkerMain(void* arg) {
  Worker* worker = static_cast<Worker*>(arg);
  for (;;) {
    PlatWaitEvent(worker->start, PLAT_INFINITE);
    PlatResetEvent(worker->idle);
    PixelJob job = worker->job;
    PlatSetEvent(worker->taken);
    if (pool.stopping) break;
    if (job.code < kPixelJobCodeCount && pool.handlers[job.code]) pool.handlers[job.code](&job);
    PlatSetEvent(worker->idle);
  }
  PlatSetEvent(worker->idle);
  return 0;
}

}  // namespace

void SetPixelJobHandler(uint32_t code, PixelJobFn fn) {
  if (code < kPixelJobCodeCount) pool.handlers[code] = fn;
}

int StartWorkerPool(int workerCount) {
  if (workerCount < 1) workerCount = 1;
  if (workerCount > kMaxWorkers) workerCount = kMaxWorkers;
  pool.stopping = false;
  pool.count = 0;
  for (int i = 0; i < workerCount; ++i) {
    Worker& worker = pool.workers[i];
    worker = Worker();
    worker.start = PlatCreateEvent(false);
    worker.taken = PlatCreateEvent(false);
    worker.idle = PlatCreateEvent(true);
    worker.job.worker = uint32_t(i);
    worker.thread = PlatStartThread(WorkerMain, &worker, i);
    if (!worker.thread) {
      PlatDestroyEvent(worker.start);
      PlatDestroyEvent(worker.taken);
      PlatDestroyEvent(worker.idle);
      StopWorkerPool();
      return -1;
    }
    pool.count = i + 1;
  }
  return 0;
}

void PostPixelJob(int worker, uint32_t code, const void* params, size_t paramSize) {
  if (worker < 0 || worker >= pool.count || pool.stopping) return;
  Worker& target = pool.workers[worker];
  target.job.worker = uint32_t(worker);
  target.job.code = code;
  memset(target.job.params, 0, sizeof target.job.params);
  if (params) memcpy(target.job.params, params, paramSize < 92 ? paramSize : 92);
  target.posted = true;
  PlatSetEvent(target.start);
  PlatWaitEvent(target.taken, PLAT_INFINITE);
}

void WaitPixelJobs() {
  for (int i = 0; i < pool.count; ++i) {
    Worker& worker = pool.workers[i];
    if (!worker.posted) continue;
    PlatWaitEvent(worker.idle, PLAT_INFINITE);
    worker.posted = false;
  }
}

void StopWorkerPool() {
  pool.stopping = true;
  for (int i = 0; i < pool.count; ++i) PlatSetEvent(pool.workers[i].start);
  for (int i = 0; i < pool.count; ++i) {
    Worker& worker = pool.workers[i];
    PlatJoinThread(worker.thread);
    PlatDestroyEvent(worker.start);
    PlatDestroyEvent(worker.taken);
    PlatDestroyEvent(worker.idle);
    worker = Worker();
  }
  pool.count = 0;
}

int WorkerPoolSize() { return pool.count; }
