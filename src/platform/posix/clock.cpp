// clock.cpp: the millisecond clock (real, or virtual for deterministic headless runs), sleeps,
// local time and the calendar clock.
#include <atomic>
#include <ctime>

#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace {

// The virtual clock starts at a fixed value so that seeds taken from it repeat between runs.
constexpr uint32_t kVirtualStartMs = 0x00100000;
// Calendar time under the virtual clock: 2001-01-01 00:00:00 UTC plus the virtual time.
constexpr int64_t kVirtualEpochSeconds = 978307200;

struct ClockState {
  std::atomic<bool> isVirtual{false};
  std::atomic<uint32_t> virtualMs{kVirtualStartMs};
};
ClockState clockState;
thread_local bool tlsClockOwner = false;

uint64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

}  // namespace

void PlatUseVirtualClock(bool on) {
  clockState.isVirtual = on;
  clockState.virtualMs = kVirtualStartMs;
}

uint32_t PlatTimeMs() {
  if (clockState.isVirtual) return clockState.virtualMs.load();
  return uint32_t(MonotonicMs());  // wraps at 2^32 like the system clock it stands in for
}

void PlatSetClockOwner(bool owner) { tlsClockOwner = owner; }

bool PlatClockIsVirtual() { return clockState.isVirtual; }

bool PlatSleepAdvancesClock() { return clockState.isVirtual && tlsClockOwner; }

void PlatAdvanceClock(uint32_t ms) {
  if (clockState.isVirtual) clockState.virtualMs += ms;
}

void PlatSleepReal(uint32_t ms) {
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void PlatSleep(uint32_t ms) {
  if (clockState.isVirtual && tlsClockOwner) {
    clockState.virtualMs += ms;
    return;
  }
  PlatSleepReal(ms);
}

// nanosleep is honoured to well under a millisecond on Linux; there is no resolution to raise.
uint32_t PlatTimerBeginPeriod() { return 1; }
void PlatTimerEndPeriod(uint32_t) {}

int64_t PlatCalendarSeconds() {
  if (clockState.isVirtual)
    return kVirtualEpochSeconds + (clockState.virtualMs.load() - kVirtualStartMs) / 1000;
  return int64_t(time(nullptr));
}

void PlatGetLocalTime(PlatLocalTime* out) {
  time_t seconds;
  long millis;
  if (clockState.isVirtual) {
    uint32_t elapsed = clockState.virtualMs.load() - kVirtualStartMs;
    seconds = time_t(kVirtualEpochSeconds + elapsed / 1000);
    millis = long(elapsed % 1000);
  } else {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    seconds = ts.tv_sec;
    millis = ts.tv_nsec / 1000000L;
  }
  tm local;
  localtime_r(&seconds, &local);
  *out = PlatLocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_wday, local.tm_mday,
                       local.tm_hour,        local.tm_min,     local.tm_sec,  int(millis)};
}
