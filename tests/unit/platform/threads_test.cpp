// Threads, auto-reset events and the recursive engine lock.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/platform.h"

namespace {

// The event starts set, so the first wait succeeds at once and uses the signal up. A second wait
// with no timeout then finds it clear.
TEST(Events, AWaitThatSucceedsClearsTheEvent) {
  PlatEvent* event = PlatCreateEvent(true);
  EXPECT_TRUE(PlatWaitEvent(event, 0));
  EXPECT_FALSE(PlatWaitEvent(event, 0)) << "auto-reset";
  PlatSetEvent(event);
  PlatResetEvent(event);
  EXPECT_FALSE(PlatWaitEvent(event, 10)) << "reset before anyone waited";
  PlatDestroyEvent(event);
}

struct PingPong {
  PlatEvent* ping;
  PlatEvent* pong;
  // Atomic because Responder adds to it on its own thread while the test reads it.
  std::atomic<int> rounds{0};
};

int Responder(void* arg) {
  auto* state = static_cast<PingPong*>(arg);
  for (int i = 0; i < 100; ++i) {
    PlatWaitEvent(state->ping, PLAT_INFINITE);
    ++state->rounds;
    PlatSetEvent(state->pong);
  }
  return 42;
}

TEST(Threads, EventsHandOffBetweenThreadsAndJoinReturnsTheResult) {
  PingPong state;
  state.ping = PlatCreateEvent(false);
  state.pong = PlatCreateEvent(false);
  PlatThread* thread = PlatStartThread(Responder, &state, 1);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(PlatThreadIdealProcessor(thread), 1);
  for (int i = 0; i < 100; ++i) {
    // Each ping allows exactly one pass of Responder, and the pong comes after its increment. So
    // when the first pong arrives (i = 0) the count must be 1, neither 0 nor 2.
    PlatSetEvent(state.ping);
    ASSERT_TRUE(PlatWaitEvent(state.pong, 5000));
    ASSERT_EQ(state.rounds.load(), i + 1);
  }
  EXPECT_EQ(PlatJoinThread(thread), 42);
  // The events go only after the join, since Responder uses both until its last round.
  PlatDestroyEvent(state.ping);
  PlatDestroyEvent(state.pong);
}

struct Counter {
  PlatLock* lock;
  // A plain long, guarded only by the lock. A lost update would leave less than 2 x 100000 =
  // 200000.
  long value = 0;
};

int AddMany(void* arg) {
  auto* counter = static_cast<Counter*>(arg);
  for (int i = 0; i < 100000; ++i) {
    PlatEnterLock(counter->lock);
    PlatEnterLock(counter->lock);  // recursive, like a critical section
    ++counter->value;
    // The first leave only undoes the inner enter. The other thread can get in after the second.
    PlatLeaveLock(counter->lock);
    PlatLeaveLock(counter->lock);
  }
  return 0;
}

TEST(Lock, IsRecursiveAndExcludesOtherThreads) {
  Counter counter;
  counter.lock = PlatCreateLock();
  PlatThread* a = PlatStartThread(AddMany, &counter, 0);
  PlatThread* b = PlatStartThread(AddMany, &counter, 1);
  PlatJoinThread(a);
  PlatJoinThread(b);
  EXPECT_EQ(counter.value, 200000);
  PlatDestroyLock(counter.lock);
}

TEST(Threads, ProcessorCountIsAtLeastOne) { EXPECT_GE(PlatProcessorCount(), 1); }

}  // namespace
