// save_durability_test.cpp: saves survive the writer's death and a full disk. A child process
// rewrites and appends to one save file without end and is killed with SIGKILL at 100 random
// moments; after each kill the file must load, and hold one whole generation of the writer's
// blocks. A write that meets the file-size limit must leave no file behind.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "unit/services/save_test_util.h"

namespace {

constexpr int kKills = 100;
constexpr size_t kNoiseBytes = 96 * 1024;  // block 2: big enough that a rewrite takes a while
constexpr int kAppendedBlocks = 1000;      // generation g also adds block 4 + g % 1000

// The payload of generation `gen`: the number, then `noise` bytes that depend on it.
std::vector<uint8_t> GenerationPayload(uint64_t gen, size_t noise) {
  std::vector<uint8_t> out;
  AppendLe64(&out, gen);
  uint64_t x = gen * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < noise; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    out.push_back(uint8_t(x));
  }
  return out;
}

uint64_t GenerationOf(const std::vector<uint8_t>& payload) {
  return payload.size() >= 8 ? LoadLe64(payload.data()) : ~0ull;
}

// One step of the writer: blocks 1..3 rewritten with the new generation, then one block
// appended (or, once all exist, rewritten). false when a write fails.
bool WriteGeneration(const std::string& path, uint64_t gen) {
  for (int k = 1; k <= 3; ++k) {
    const std::vector<uint8_t> payload = GenerationPayload(gen, k == 2 ? kNoiseBytes : 0);
    if (FillPendingBlock(k, kBlockVariable, payload.data(), payload.size()) != 0) return false;
  }
  if (WritePendingBlocks(path.c_str()).code != 0) return false;
  const std::vector<uint8_t> payload = GenerationPayload(gen, 0);
  const int extra = 4 + int(gen % kAppendedBlocks);
  return FillPendingBlock(extra, kBlockVariable, payload.data(), payload.size()) == 0 &&
         WritePendingBlocks(path.c_str()).code == 0;
}

// Checks that the file is whole: blocks 1..3 of one generation (returned), block 2's noise
// intact, and every other indexed block loadable and written by an earlier generation. An empty
// text when it is, else what is wrong.
std::string CheckWhole(const std::string& path, uint64_t* generation) {
  const std::string image = ReadFile(path);
  const BlockRead first = ReadBlockOf(image, 1);
  if (first.indexCode != 0 || first.status != kBlockRead) return "block 1 does not load";
  const uint64_t gen = GenerationOf(first.payload);
  for (int k = 2; k <= 3; ++k) {
    const BlockRead block = ReadBlockOf(image, k);
    if (block.status != kBlockRead) return "block " + std::to_string(k) + " does not load";
    if (block.payload != GenerationPayload(gen, k == 2 ? kNoiseBytes : 0))
      return "block " + std::to_string(k) + " is not of generation " + std::to_string(gen);
  }
  for (int k = 4; k <= 3 + kAppendedBlocks; ++k) {
    if (IndexOf(image, k) == 0) continue;
    const BlockRead block = ReadBlockOf(image, k);
    const uint64_t g = GenerationOf(block.payload);
    if (block.status != kBlockRead || int(4 + g % kAppendedBlocks) != k || g > gen ||
        block.payload != GenerationPayload(g, 0))
      return "appended block " + std::to_string(k) + " is damaged";
  }
  *generation = gen;
  return "";
}

class SaveDurability : public SaveDataTest {
 protected:
  std::string path_ = folder_ / "save/kill.sd";
};

TEST_F(SaveDurability, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
  // A few generations written here measure how long one takes; the kills fall anywhere within
  // two of them.
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t gen = 1; gen <= 4; ++gen) ASSERT_TRUE(WriteGeneration(path_, gen));
  const auto step = (std::chrono::steady_clock::now() - start) / 4;
  const auto window = std::chrono::duration_cast<std::chrono::microseconds>(step * 2).count();
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int64_t> delay(0, window);

  uint64_t last = 4;
  for (int round = 0; round < kKills; ++round) {
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      uint64_t gen = 0;
      if (!CheckWhole(path_, &gen).empty()) _exit(2);
      while (WriteGeneration(path_, ++gen)) {
      }
      _exit(3);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "kill " << round << ": the writer stopped by itself ("
                                     << WEXITSTATUS(status) << ")";
    uint64_t gen = 0;
    const std::string fault = CheckWhole(path_, &gen);
    ASSERT_EQ(fault, "") << "after kill " << round;
    EXPECT_GE(gen, last) << "after kill " << round << ": a save went back in time";
    last = gen;
  }
  EXPECT_GT(last, 4u) << "the writers saved between the kills";
}

TEST_F(SaveDurability, ANewFileThatMeetsTheFileSizeLimitLeavesNothingBehind) {
  const std::vector<uint8_t> payload = GenerationPayload(1, 20000);
  ASSERT_EQ(FillPendingBlock(1, kBlockVariable, payload.data(), payload.size()), 0);
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    const SaveWriteResult result = WritePendingBlocks(path_.c_str());
    _exit(result.code == kErrSaveCannotWrite && result.errorNumber == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(PlatFileExists(path_.c_str()));
  EXPECT_FALSE(PlatFileExists((path_ + ".tmp").c_str()));
  EXPECT_GT(gSaveData.pending[0].used, 0u) << "a failed write keeps the pending blocks";
}

}  // namespace
