// Runs that must end and say what they did: --timeout and the stop signals end a run through the
// normal shutdown (the screenshot is written), the debug-mode question about a script that never
// waits names its line, and the captures are named and filled as an author expects.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/compiled_game.h"
#include "support/png_file.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Shows two frames, then loops at lines 7 to 9 without ever waiting.
constexpr char kEndlessLoop[] =
    "*SYSTEM_START\n"
    "int n\n"
    "Wait frames=2\n"
    "n = 0\n"
    "# the loop below never waits\n"
    "#\n"
    "while 1\n"
    "n = n + 1\n"
    "end\n";

std::string Project(bool debug) {
  return std::string("title = \"guard\"\nstart = main.qs\ndebug = ") + (debug ? "yes" : "no") + "\n";
}

TEST(RunGuard, TimeoutEndsALoopThatNeverWaitsThroughTheNormalShutdown) {
  CompiledGame game(kEndlessLoop, {{"project.qsp", Project(false)}});
  TempDir out;
  ProgramResult run = game.Run({"--timeout", "2", "--screenshot", out / "shot.png"}, 1000000);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(CountOf(run.err, "qalmir: --timeout of 2 s reached\n"), 1) << run.err;
  EXPECT_EQ(run.err.find("msgbox:"), std::string::npos) << "a release game asks nothing";
  PngPicture shot;
  EXPECT_TRUE(ReadPngFile(out / "shot.png", &shot)) << "the shutdown wrote the screenshot";
}

TEST(RunGuard, AStopSignalQuitsNormallyAndWritesTheScreenshot) {
  // The log line comes after two frames have presented a picture.
  CompiledGame game("*SYSTEM_START\nWait frames=2\nInputDialog caption=\"log\" message=\"running\"\n"
                    "Wait frames=100000000\n");
  for (int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    TempDir out;
    RunningProgram engine = StartProgram(
        {BinPath("qalmir"), "--headless", "--screenshot", out / "shot.png", game.game.path});
    ASSERT_TRUE(WaitForOutput(&engine, "msgbox: log | running", 60)) << engine.err;
    kill(engine.pid, signalNumber);
    ProgramResult run = FinishProgram(engine, 60);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(signalNumber == SIGTERM ? "SIGTERM received" : "SIGINT received"),
              std::string::npos)
        << run.err;
    PngPicture shot;
    EXPECT_TRUE(ReadPngFile(out / "shot.png", &shot)) << run.err;
  }
}

// The seconds a runaway question names, or -1 when the text is not the question about main.qs
// lines 7 to 9 (the loop).
int QuestionSeconds(const std::string& text) {
  const std::string head = "The script has run for ";
  if (text.rfind(head, 0) != 0) return -1;
  size_t at = head.size();
  int seconds = 0;
  if (at >= text.size() || !isdigit(static_cast<unsigned char>(text[at]))) return -1;
  while (at < text.size() && isdigit(static_cast<unsigned char>(text[at])))
    seconds = seconds * 10 + (text[at++] - '0');
  const std::string middle = " seconds without waiting (main.qs line ";
  if (text.compare(at, middle.size(), middle) != 0) return -1;
  at += middle.size();
  if (at >= text.size() || text[at] < '7' || text[at] > '9') return -1;
  return text.substr(at + 1) == "). Stop the game?" ? seconds : -1;
}

// The runaway question's texts in a run's output.
std::vector<std::string> RunawayQuestions(const std::string& err) {
  std::vector<std::string> found;
  for (const std::string& text : MessageBoxTexts(err, "[デバッグ機能]"))
    if (text.find("without waiting") != std::string::npos) found.push_back(text);
  return found;
}

TEST(RunGuard, DebugModeAsksAboutAScriptThatNeverWaitsAndNamesItsLine) {
  CompiledGame game(kEndlessLoop, {{"project.qsp", Project(true)}});
  // Yes quits at the first question.
  ProgramResult yes = game.Run({"--answer", "yes", "--timeout", "120"}, 1000000);
  EXPECT_EQ(yes.exitCode, 0) << yes.err;
  EXPECT_EQ(yes.err.find("--timeout"), std::string::npos) << "the answer ended the run";
  std::vector<std::string> asked = RunawayQuestions(yes.err);
  ASSERT_EQ(asked.size(), 1u) << yes.err;
  EXPECT_EQ(QuestionSeconds(asked[0]), 3) << asked[0];
  // No lets it run as long again before the next question; the timeout ends it.
  ProgramResult no = game.Run({"--answer", "no", "--timeout", "10"}, 1000000);
  EXPECT_EQ(no.exitCode, 0) << no.err;
  asked = RunawayQuestions(no.err);
  ASSERT_GE(asked.size(), 2u) << no.err;
  EXPECT_EQ(QuestionSeconds(asked[1]), 6) << asked[1];
}

TEST(Captures, DumpedPicturesAreNamedByTheFrameThatShowedThem) {
  // Every frame moves the layer, so every frame presents a new picture.
  CompiledGame game(
      "*SYSTEM_START\nLayerSet path=\"b\" image=\"none\" width=64 height=48 priority=1\n"
      "while 1\nLayerSet path=\"b\" x+=1\nWait frames=1\nend\n");
  TempDir out;
  ProgramResult run = game.Run({"--dump-frames", out / "dumps"}, 4);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out / "dumps"))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // frameNNNNNN.png, or frameNNNNNN_NNN.png for a second picture of one frame.
  std::vector<int> frames;
  for (const std::string& name : names) {
    const bool plain = name.size() == 15, second = name.size() == 19 && name[11] == '_';
    ASSERT_TRUE(name.rfind("frame", 0) == 0 && (plain || second) &&
                name.compare(name.size() - 4, 4, ".png") == 0)
        << name;
    frames.push_back(std::stoi(name.substr(5, 6)));
  }
  for (int frame = 1; frame <= 4; ++frame) {
    char name[32];
    snprintf(name, sizeof name, "frame%06d.png", frame);
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  EXPECT_EQ(frames.back(), 4) << "nothing after the last frame";
}

// A size given with an image that is missing makes an opaque black picture of that size; with an
// image that is there, the image sits in the padded picture's corner.
TEST(LayerSize, AMissingImageLeavesNoPixelInThePaddedCorner) {
  CompiledGame game(
      "int v = 0\n"
      "*SYSTEM_START\n"
      "LayerSet path=\"box\" image=\"none\" width=200 height=100 priority=1\n"
      "LayerSet path=\"dot\" image=\"dot.png\" width=20 height=10 priority=2 x=300\n"
      "LayerGet path=\"box\" width result=v\nInputDialog caption=\"log\" message=str(v)\n"
      "LayerGet path=\"box\" colourAt px=0 py=0 result=v\nInputDialog caption=\"log\" message=str(v)\n"
      "LayerGet path=\"box\" colourAt px=1 py=0 result=v\nInputDialog caption=\"log\" message=str(v)\n"
      "LayerGet path=\"dot\" colourAt px=0 py=0 result=v\nInputDialog caption=\"log\" message=str(v)\n"
      "LayerGet path=\"dot\" colourAt px=1 py=0 result=v\nInputDialog caption=\"log\" message=str(v)\n"
      "Quit\n");
  const uint32_t red = 0xFFFF0000u;  // B, G, R, A bytes: opaque red
  ASSERT_EQ(PlatWritePng((game.game / "dot.png").c_str(), &red, 1, 1, 4), 0);
  ProgramResult run = game.Run({}, 30);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> log = MessageBoxTexts(run.err);
  ASSERT_EQ(log.size(), 5u) << run.err;
  EXPECT_EQ(log[0], "200");
  EXPECT_EQ(log[1], log[2]) << "the missing image's corner is the padding's black";
  EXPECT_NE(log[3], log[4]) << "a found image keeps its pixel in the corner";
}

}  // namespace
