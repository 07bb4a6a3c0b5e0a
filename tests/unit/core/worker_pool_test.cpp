// The pixel worker pool: jobs run on every worker, the poster waits for all of them, codes
// without a body do nothing, and the pool ends cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/platform.h"
#include "core/worker_pool.h"

namespace {

constexpr uint32_t kTestJob = 120;

struct BandResult {
  std::atomic<int> ran{0};
  std::atomic<uint32_t> workerSeen{0xFFFFFFFF};
  std::atomic<bool> finished{false};
};
BandResult results[kMaxWorkers];

// Parameters: which result slot, how long to work.
struct TestParams {
  int slot;
  uint32_t workMs;
};

void TestJobBody(PixelJob* job) {
  TestParams params;
  memcpy(&params, job->params, sizeof params);
  BandResult& result = results[params.slot];
  result.workerSeen = job->worker;
  PlatSleep(params.workMs);  // a real sleep: worker threads never own the clock
  ++result.ran;
  result.finished = true;
}

class WorkerPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (BandResult& r : results) {
      r.ran = 0;
      r.workerSeen = 0xFFFFFFFF;
      r.finished = false;
    }
    SetPixelJobHandler(kTestJob, TestJobBody);
    ASSERT_EQ(StartWorkerPool(2), 0);
  }
  void TearDown() override {
    StopWorkerPool();
    SetPixelJobHandler(kTestJob, nullptr);
  }
  void Post(int worker, uint32_t code, uint32_t workMs) {
    TestParams params{worker, workMs};
    PostPixelJob(worker, code, &params, sizeof params);
  }
};

TEST_F(WorkerPoolTest, RunsAJobOnEachWorkerAndWaitsForBoth) {
  ASSERT_EQ(WorkerPoolSize(), 2);
  Post(0, kTestJob, 30);
  Post(1, kTestJob, 60);
  WaitPixelJobs();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(results[i].finished) << "worker " << i << " was still busy";
    EXPECT_EQ(results[i].workerSeen, uint32_t(i)) << "the job block carries the worker index";
  }
}

TEST_F(WorkerPoolTest, ManyRoundsAndPartialPostsNeverHang) {
  for (int round = 0; round < 500; ++round) {
    Post(0, kTestJob, 0);
    if (round % 3 != 0) Post(1, kTestJob, 0);  // sometimes only one band
    WaitPixelJobs();
    WaitPixelJobs();  // a second wait with nothing posted returns at once
  }
  EXPECT_EQ(results[0].ran, 500);
  EXPECT_EQ(results[1].ran, 333);
}

TEST_F(WorkerPoolTest, CodesWithoutABodyDoNothing) {
  Post(0, 77, 0);
  Post(1, 5000, 0);  // beyond the table
  WaitPixelJobs();
  EXPECT_EQ(results[0].ran + results[1].ran, 0);
}

TEST(WorkerPoolLife, StopsCleanlyAlsoWhenNeverStartedOrStoppedTwice) {
  StopWorkerPool();
  ASSERT_EQ(StartWorkerPool(5), 0);
  EXPECT_EQ(WorkerPoolSize(), kMaxWorkers) << "at most two workers";
  StopWorkerPool();
  EXPECT_EQ(WorkerPoolSize(), 0);
  StopWorkerPool();
  PostPixelJob(0, kTestJob, nullptr, 0);  // after the stop: ignored, never waits
  WaitPixelJobs();
}

}  // namespace
