// worker_pool.h: the pixel worker threads. A poster fills one job block per worker (usually one
// band of rows each), posts it and waits until every posted worker is idle again. Job bodies are
// looked up by job code in one table that the renderer and the compositor fill.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMaxWorkers = 2;
constexpr uint32_t kPixelJobCodeCount = 128;

// The 100-byte job block: worker index, job code, then the poster's parameters.
struct PixelJob {
  uint32_t worker;         // offset 0
  uint32_t code;           // offset 4
  uint8_t params[92];      // offset 8
};
static_assert(sizeof(PixelJob) == 100, "job block is 100 bytes");

typedef void (*PixelJobFn)(PixelJob* job);

// Binds a job code to its body (codes without a body do nothing).
void SetPixelJobHandler(uint32_t code, PixelJobFn fn);

// Starts workerCount workers, each with its ideal processor = its index. Returns 0 or -1.
int StartWorkerPool(int workerCount);
// Posts one job to a worker and returns once the worker has taken it.
void PostPixelJob(int worker, uint32_t code, const void* params, size_t paramSize);
// Waits until every worker posted to since the last wait is idle.
void WaitPixelJobs();
// Tells every worker to leave and waits for them; safe to call when the pool never started.
void StopWorkerPool();
int WorkerPoolSize();
