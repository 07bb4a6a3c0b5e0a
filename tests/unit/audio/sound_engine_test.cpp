// The sound tree, its command ring and the sound passes inside the test process: compiled scripts
// drive SoundPlay, SoundDelete and SoundGet on the headless engine with the virtual clock, whose
// owner (this thread) runs the sound passes as the frame pacer does. WAV files are written here.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/sound_engine.h"
#include "core/byte_order.h"
#include "core/error_codes.h"
#include "core/object_tree.h"
#include "support/run_program.h"
#include "unit/vm/vm_fixture.h"

namespace {

constexpr int kRate = 44100;

// A 16-bit stereo WAV of a sine (or silence with amplitude 0); `tag` other than 1 makes a file
// of another encoding with the same layout.
std::string ToneWav(int ms, double hertz, double amplitude = 0.5, uint16_t tag = 1) {
  const uint32_t frames = uint32_t(int64_t(kRate) * ms / 1000);
  std::string b(44 + frames * 4, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(b.data());
  memcpy(p, "RIFF", 4);
  StoreLe32(p + 4, uint32_t(b.size() - 8));
  memcpy(p + 8, "WAVEfmt ", 8);
  StoreLe32(p + 16, 16);
  StoreLe16(p + 20, tag);
  StoreLe16(p + 22, 2);
  StoreLe32(p + 24, kRate);
  StoreLe32(p + 28, kRate * 4);
  StoreLe16(p + 32, 4);
  StoreLe16(p + 34, 16);
  memcpy(p + 36, "data", 4);
  StoreLe32(p + 40, frames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const int16_t v = int16_t(std::lround(32767 * amplitude * std::sin(2 * M_PI * hertz * i / kRate)));
    StoreLe16(p + 44 + i * 4, uint16_t(v));
    StoreLe16(p + 46 + i * 4, uint16_t(v));
  }
  return b;
}

bool quitAsked = false;
void NoteQuit() { quitAsked = true; }

class SoundEngineTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    gEngine.exeDir = game_.path + "/";
    WriteFile(game_ / "tone.wav", ToneWav(3000, 441));
    WriteFile(game_ / "short.wav", ToneWav(500, 441));
    WriteFile(game_ / "float.wav", ToneWav(500, 441, 0.5, 3));
    ASSERT_EQ(CreateSoundTree(), 0);
    ASSERT_EQ(StartSoundDevice(), 0);
    gEngine.soundOn = true;
    StartSoundThread();
    quitAsked = false;
    gSoundHost.requestQuit = NoteQuit;
  }
  void TearDown() override {
    gEngine.quitRequested = true;
    ReleaseSoundDevice();
    VmTest::TearDown();
  }

  // Time passes as between frames: the clock moves and the passes run between audio steps.
  static void Advance(uint32_t ms) {
    for (; ms >= 10; ms -= 10) {
      PlatAdvanceClock(10);
      AdvanceSoundClock(10);
    }
  }
  static ObjectNode* Node(const char* path, int kind = 0) {
    return FindObjectQuiet(SoundTreeRoot(), path, kind);
  }
  static SoundObject* S(const char* path, int kind = 0) { return SoundOf(Node(path, kind)); }
  // The current position in ms.
  static int64_t PositionMs(const SoundObject* s) {
    return s->playedBytes * 1000 / s->stream.bytesPerSecond;
  }
  // Starts a script and runs one interpreter pass (its sound commands wait inside it).
  void Run(const std::string& declarations, const std::string& body) {
    ASSERT_EQ(StartScript(declarations + "*SYSTEM_START\n" + body +
                          "loop\n  Wait frames=1\nend\n"),
              0);
    Passes(1);
  }

  TempDir game_;
};

TEST(SoundSettings, VolumePanAndSpeedBecomeTheMixersUnits) {
  struct Case {
    int32_t value, volumeDb, panDb;
    uint32_t frequency;
  };
  // Volume and pan: 4000 x log10(v / 256) hundredths of a decibel; pan takes the other side
  // down, and values outside 0..512 are the centre. Speed: 0 is half the rate, 512 one and a
  // half times, outside 0..512 normal.
  const Case cases[] = {
      {256, 0, 0, 44100},          {128, -1204, -1204, 33075}, {64, -2408, -2408, 27563},
      {1, -9632, -9632, 22137},    {0, -10000, -10000, 22050}, {384, 0, 1204, 55125},
      {512, 0, 10000, 66150},      {-5, -10000, 0, 44100},     {600, 0, 0, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SoundVolumeToHundredthsDb(c.value), c.volumeDb);
    EXPECT_EQ(SoundPanToHundredthsDb(c.value), c.panDb);
    EXPECT_EQ(SoundSpeedToFrequency(c.value, 44100), c.frequency);
  }
}

TEST_F(SoundEngineTest, PlayLoadsTheFileStartsTheBufferAndFollowsItsCursor) {
  Run("int loaded = 0\nint playing = 0\nint length = 0\nint rate = 0\nint fmt = 0\n"
      "str file = \"\"\n",
      "SoundPlay path=\"bgm\" file=\"tone\" play volume=200 pan=128\n"
      "SoundGet path=\"bgm\" loaded result=loaded\n"
      "SoundGet path=\"bgm\" playing result=playing\n"
      "SoundGet path=\"bgm\" length result=length\n"
      "SoundGet path=\"bgm\" rate result=rate\n"
      "SoundGet path=\"bgm\" format result=fmt\n"
      "SoundGet path=\"bgm\" file result=file\n");
  EXPECT_EQ(IntVar(0), 1);
  EXPECT_EQ(IntVar(1), 1);
  EXPECT_EQ(IntVar(2), 3000);
  EXPECT_EQ(IntVar(3), kRate);
  EXPECT_EQ(IntVar(4), kSoundWav);
  EXPECT_EQ(StrVar(5), "tone.wav");
  SoundObject* s = S("S0/bgm");
  ASSERT_NE(s, nullptr);
  // Without a fade the sound is at its volume from the first sample on: the pass that started
  // it has already set it.
  EXPECT_EQ(s->state, kSoundPlaying);
  EXPECT_EQ(MixGetVolume(s->buffer), SoundVolumeToHundredthsDb(200));
  Advance(20);
  EXPECT_EQ(s->volume, 200);
  EXPECT_EQ(MixGetVolume(s->buffer), SoundVolumeToHundredthsDb(200));
  EXPECT_EQ(MixGetPan(s->buffer), -1204);
  Advance(1500);
  EXPECT_NEAR(double(PositionMs(s)), 1520, 15);
}

TEST_F(SoundEngineTest, AVolumeAloneChangesAtOnceAndWithPlayIsTheFadeTarget) {
  Run("", "SoundPlay path=\"a\" file=\"tone\" play fade=1000 volume=256\n");
  SoundObject* s = S("S0/a");
  Advance(500);
  EXPECT_EQ(s->state, kSoundFadingIn);
  EXPECT_NEAR(s->volume, 128, 4);
  Advance(600);
  EXPECT_EQ(s->state, kSoundPlaying);
  EXPECT_EQ(s->volume, 256);
  const int index = PostSoundCommand(Node("S0/a"), kCmdSetVolume, 90, nullptr);
  ASSERT_TRUE(WaitSoundCommand(index));
  EXPECT_EQ(s->volume, 90);
  EXPECT_EQ(MixGetVolume(s->buffer), SoundVolumeToHundredthsDb(90));
}

TEST_F(SoundEngineTest, AFadeOutStopsTheSoundAndAPlayDuringItStartsAgain) {
  Run("", "SoundPlay path=\"a\" file=\"tone\" play\n");
  SoundObject* s = S("S0/a");
  ObjectNode* node = Node("S0/a");
  Advance(1000);
  ASSERT_EQ(PostSoundCommandAndWait(node, kCmdFadeOutStop, 400, nullptr), 0);
  EXPECT_EQ(s->state, kSoundFadingOut);
  Advance(200);
  EXPECT_NEAR(s->volume, 128, 8);
  // Play while it fades out: the sound stops, and the retried entry plays it from its start.
  ASSERT_EQ(PostSoundCommandAndWait(node, kCmdPlay, 0, nullptr), 0);
  EXPECT_EQ(s->state, kSoundPlaying);
  EXPECT_EQ(s->volume, 256);
  EXPECT_LT(PositionMs(s), 50);
  ASSERT_EQ(PostSoundCommandAndWait(node, kCmdFadeOutStop, 300, nullptr), 0);
  Advance(400);
  EXPECT_EQ(s->state, kSoundIdle);
  EXPECT_EQ(s->volume, 256);  // ready for the next play
  EXPECT_EQ(s->buffer, nullptr);
}

TEST_F(SoundEngineTest, PlayCountTwoStopsAfterTwoPlaysAndZeroLoopsOn) {
  Run("", "SoundPlay path=\"two\" file=\"short\" count=2 play\n"
          "SoundPlay path=\"ever\" file=\"short\" count=0 play\n");
  Advance(800);
  EXPECT_EQ(S("S0/two")->state, kSoundPlaying);
  EXPECT_EQ(S("S0/two")->playsDone, 1);
  Advance(400);
  EXPECT_EQ(S("S0/two")->state, kSoundIdle);
  EXPECT_EQ(S("S0/two")->playsDone, 0);
  EXPECT_EQ(S("S0/ever")->state, kSoundPlaying);
  EXPECT_EQ(S("S0/ever")->playsDone, 2);
}

// ---- pauses ------------------------------------------------------------------------------------

// A playing sound held and let go: by its own pause command, or by the game's window going
// inactive and active again, which holds every sound unless the game runs in the background.
struct PauseCase {
  const char* name;
  void (*hold)(ObjectNode* node, bool on);
  uint8_t runInBackground;
  bool holds;         // the sound stands still while held
  uint32_t settleMs;  // until a change reaches the sound: a command at once, the window at a pass
  int32_t fadeMs;     // the play's fade-in (0: none)
  uint32_t beforeMs, heldMs, afterMs;
};

void HoldByCommand(ObjectNode* node, bool on) {
  ASSERT_EQ(PostSoundCommandAndWait(node, kCmdPause, on ? 1 : 0, nullptr), 0);
}
void HoldByWindow(ObjectNode*, bool on) { SetGameClockInactive(on); }

const PauseCase kPauses[] = {
    {"Command", HoldByCommand, 0, true, 0, 1000, 400, 700, 300},
    {"InactiveWindow", HoldByWindow, 0, true, 20, 0, 300, 500, 180},
    {"InactiveWindowRunningInTheBackground", HoldByWindow, 1, false, 20, 0, 300, 500, 180},
};

class SoundPauses : public SoundEngineTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(SoundPauses, KeepThePositionAndTheFadesRemainingTime) {
  const PauseCase& c = GetParam();
  const std::string fade = c.fadeMs ? " fade=" + std::to_string(c.fadeMs) : "";
  Run("", "SoundPlay path=\"a\" file=\"tone\" play" + fade + "\n");
  gInterp.runInBackground = c.runInBackground;
  SoundObject* s = S("S0/a");
  ObjectNode* node = Node("S0/a");
  Advance(c.beforeMs);
  c.hold(node, true);
  Advance(c.settleMs);
  EXPECT_EQ(s->suspended, c.holds);
  const int64_t at = PositionMs(s);
  const int32_t volume = s->volume;
  Advance(c.heldMs);
  if (c.holds)
    EXPECT_EQ(PositionMs(s), at);
  else
    EXPECT_NEAR(double(PositionMs(s)), double(at + c.heldMs), 15);
  EXPECT_EQ(s->volume, volume);
  c.hold(node, false);
  Advance(c.settleMs);
  EXPECT_FALSE(s->suspended);
  Advance(c.afterMs);
  const int64_t played = (c.holds ? 0 : c.heldMs) + c.settleMs + c.afterMs;
  EXPECT_NEAR(double(PositionMs(s)), double(at + played), 15);
  // The fade's clock stood still while held: only the time played before and after has run.
  const int32_t faded = int32_t(c.beforeMs + c.afterMs);
  if (faded < c.fadeMs) {
    EXPECT_EQ(s->state, kSoundFadingIn);
    Advance(uint32_t(c.fadeMs - faded + 20));
  }
  EXPECT_EQ(s->state, kSoundPlaying);
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundPauses, ::testing::ValuesIn(kPauses),
                         [](const ::testing::TestParamInfo<PauseCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SoundEngineTest, FoldersScaleTheVolumeAndSilenceEverythingBelowThem) {
  Run("", "SoundPlay path=\"bgm/\" volume=128\n"
          "SoundPlay path=\"bgm/a\" file=\"tone\" play volume=128\n");
  SoundObject* s = S("S0/bgm/a");
  Advance(20);
  EXPECT_EQ(EffectiveSoundVolume(Node("S0/bgm/a")), 64);
  EXPECT_EQ(MixGetVolume(s->buffer), SoundVolumeToHundredthsDb(64));
  // A folder made inaudible silences its sounds at once; made audible again they come back.
  ObjectNode* folder = Node("S0/bgm", 1);
  SoundOf(folder)->audible = 0;
  ASSERT_EQ(PostSoundCommandAndWait(folder, kCmdSetVolume, 128, nullptr), 0);
  EXPECT_EQ(MixGetVolume(s->buffer), kMixVolumeMin);
  SoundOf(folder)->audible = 1;
  ASSERT_EQ(PostSoundCommandAndWait(folder, kCmdSetVolume, 256, nullptr), 0);
  EXPECT_EQ(MixGetVolume(s->buffer), SoundVolumeToHundredthsDb(128));
}

TEST_F(SoundEngineTest, SoundGetAnswersTheFirstStateQueryOrTheLastFileQuery) {
  Run("int state = -1\nint info = -1\nint gone = 7\nstr text = \"x\"\n",
      "SoundPlay path=\"a\" file=\"tone\" volume=99 speed=300\n"
      "SoundPlay path=\"a\" pause=0\n"  // waits: the settings before it are done
      "SoundGet path=\"a\" speed volume result=state\n"
      "SoundGet path=\"a\" rate channels result=info\n"
      "SoundGet path=\"nothing\" volume result=gone\n"
      "SoundGet path=\"nothing\" file result=text\n");
  EXPECT_EQ(IntVar(0), 99);  // volume (5) comes before speed (7)
  EXPECT_EQ(IntVar(1), kRate);  // channels (17) is written first, the rate (19) last
  EXPECT_EQ(IntVar(2), 0);
  EXPECT_EQ(StrVar(3), "");
}

TEST_F(SoundEngineTest, CreationRulesAndDeletingAFolderRemovesEverySoundBelowIt) {
  Run("",
      "SoundPlay path=\"nofile\" volume=10\n"
      "SoundPlay path=\"f/\"\n"
      "SoundPlay path=\"f/a\" file=\"tone\" play\n"
      "SoundPlay path=\"f/g/\"\n"
      "SoundPlay path=\"f/g/b\" file=\"short\" play\n"
      "SoundPlay path=\"x\" file=\"tone\" play\n"
      "SoundDelete path=\"f/\"\n"
      // The scripts' root folder keeps itself when its contents go.
      "SoundDelete path=\":S0/\"\n"
      "SoundPlay path=\"y\" file=\"tone\"\n"
      "SoundPlay path=\"d/\" file=\"tone\"\n");
  EXPECT_EQ(Node("S0/nofile"), nullptr);  // a plain sound without a file is not made
  EXPECT_EQ(Node("S0/f", 1), nullptr);
  EXPECT_EQ(Node("S0/x"), nullptr);
  EXPECT_NE(Node("S0/y"), nullptr);
  EXPECT_EQ(ErrorCount(), 1);
  EXPECT_EQ(LastError(), kErrSoundFolderWithFile);
}

TEST_F(SoundEngineTest, AFullRingReportsOnceAndLosesNoPendingCommand) {
  ObjectNode* node = CreateSoundNode("S0/r", false, 1);
  ASSERT_NE(node, nullptr);
  snprintf(SoundOf(node)->fileName, kSoundNameSize, "tone.wav");
  SoundOf(node)->format = kSoundWav;
  // No pass runs while these are posted: the load waits at the front of a full ring.
  ASSERT_GE(PostSoundCommand(node, kCmdLoad, 0, "tone.wav"), 0);
  for (int i = 0; i < kSoundRingSize - 2; ++i)
    ASSERT_GE(PostSoundCommand(node, kCmdSync, 0, nullptr), 0);
  EXPECT_EQ(ErrorCount(), 0);
  const int last = PostSoundCommand(node, kCmdSetVolume, 77, nullptr);
  EXPECT_EQ(ErrorCount(), 1);
  EXPECT_EQ(LastError(), kErrSoundRingFull);
  ASSERT_TRUE(WaitSoundCommand(last));
  EXPECT_EQ(SoundOf(node)->state, kSoundLoaded);
  EXPECT_EQ(SoundOf(node)->volume, 77);
}

TEST_F(SoundEngineTest, ABadFileEndsTheSoundEngineAndNothingWaitsForItAgain) {
  Run("", "SoundPlay path=\"bad\" file=\"float\" play\n");
  EXPECT_TRUE(quitAsked);
  EXPECT_LT(RunSoundPass(), 0);
  // Commands posted afterwards are not waited for.
  EXPECT_EQ(PostSoundCommandAndWait(Node("S0/bad"), kCmdPlay, 0, nullptr), -1);
}

TEST_F(SoundEngineTest, TheKeepAliveRootLoopsTheSilentClipAtAlmostNoVolume) {
  CreateRootSoundChannel();
  Advance(3000);
  SoundObject* s = S("ROOT");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->state, kSoundPlaying);
  EXPECT_EQ(s->volume, 2);
  EXPECT_EQ(s->stream.length, 10);  // 468 frames at 44100 Hz
}

TEST_F(SoundEngineTest, WithSoundOffTheCommandsDoNothing) {
  gEngine.soundOn = false;
  Run("int v = 5\n", "SoundPlay path=\"a\" file=\"tone\" play\nSoundGet path=\"a\" volume result=v\n");
  EXPECT_EQ(Node("S0/a"), nullptr);
  EXPECT_EQ(IntVar(0), 5);
}

}  // namespace
