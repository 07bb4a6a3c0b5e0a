// The "did you mean" hints of unknown names: the nearness rule itself, and each kind of name
// an author can misspell (variables, labels, commands, arguments, system variables, keywords,
// the start script of the project file).
#include <gtest/gtest.h>

#include "compile_support.h"
#include "source.h"

namespace {

TEST(Hints, TheNearestNameWithinTwoEditsAndUnderHalfTheWord) {
  const struct {
    const char* word;
    std::vector<std::string> candidates;
    bool ignoreCase;
    const char* want;  // "" for no hint
  } cases[] = {
      {"esle", {"else", "end"}, false, "else"},      // a swap counts one edit
      {"ned", {"end", "next"}, false, "end"},        // 1 edit, under half of 3
      {"whlie", {"while"}, false, "while"},
      {"speeed", {"sped", "speed"}, false, "speed"},  // the nearer, not the first
      {"cax", {"cat", "car"}, false, "cat"},          // a tie: the first
      {"ab", {"ba"}, false, ""},                      // 1 edit is half of 2
      {"abcd", {"abxy"}, false, ""},                  // 2 edits are half of 4
      {"abcde", {"abxye"}, false, "abxye"},           // 2 edits, under half of 5
      {"abcdefgh", {"abxyzfgh"}, false, ""},          // 3 edits
      {"layerset", {"LayerSet"}, true, "LayerSet"},   // case ignored where the language does
      {"Score", {"score"}, false, "score"},           // else a changed case is one edit
      {"SCORE", {"score"}, false, ""},
      {"zzzz", {}, false, ""},
  };
  for (const auto& c : cases) {
    NameMatch m = ClosestName(c.word, c.candidates, c.ignoreCase);
    EXPECT_EQ(m.name, c.want) << c.word;
    EXPECT_EQ(DidYouMean(m), *c.want ? " (did you mean '" + std::string(c.want) + "'?)" : "")
        << c.word;
  }
}

TEST(Hints, EveryKindOfUnknownNameEndsWithTheNearestKnownOne) {
  const char kDeclarations[] = "int score\nlocal str title\n*chapter_one\n";
  const struct {
    const char* line;
    const char* error;  // the whole message at line 4
  } cases[] = {
      {"scroe = 1", "4:1: unknown variable 'scroe' (did you mean 'score'?)"},
      {"score = Score + 1", "4:9: unknown variable 'Score' (did you mean 'score'?)"},
      {"title = tilte", "4:9: unknown variable 'tilte' (did you mean 'title'?)"},
      {"score = zebra", "4:9: unknown variable 'zebra' (declare it with int, real or str)"},
      {"goto chapter_noe", "4:6: no label named 'chapter_noe' (did you mean 'chapter_one'?)"},
      {"call chapterone", "4:6: no label named 'chapterone' (did you mean 'chapter_one'?)"},
      {"JumpLabel label=\"chaptr_one\"",
       "4:17: no label named 'chaptr_one' (did you mean 'chapter_one'?)"},
      {"goto epilogue", "4:6: no label named 'epilogue'\n"},
      {"LAYERSETT path=\"x\"", "4:1: unknown command 'LAYERSETT' (did you mean 'LayerSet'?)"},
      {"Frobnicate path=\"x\"", "4:1: unknown command 'Frobnicate'\n"},
      {"Wait frmaes=1", "4:6: 'Wait' has no argument 'frmaes' (did you mean 'frames'?)"},
      {"Wait FRAMS=1", "4:6: 'Wait' has no argument 'FRAMS' (did you mean 'frames'?)"},
      {"Wait delay=1", "4:6: 'Wait' has no argument 'delay' (it takes frames, ms)"},
      {"score = @mouse_z", "4:9: unknown system variable '@mouse_z' (did you mean '@mouse_x'?)"},
      {"score = @key_entre", "4:9: unknown system variable '@key_entre' (did you mean "
                             "'@key_enter'?)"},
      {"score = @nothing_like_it", "4:9: unknown system variable '@nothing_like_it'\n"},
      {"esle", "4:1: 'esle' is not a keyword or command (did you mean 'else'?)"},
      {"whlie score < 3", "4:1: 'whlie' is not a keyword or command (did you mean 'while'?)"},
      {"ned", "4:1: 'ned' is not a keyword or command (did you mean 'end'?)"},
      {"retrun 1", "4:1: 'retrun' is not a keyword or command (did you mean 'return'?)"},
  };
  for (const auto& c : cases) {
    Compiled r = CompileScript(std::string(kDeclarations) + c.line + "\n");
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_NE(r.errors.find(std::string("game/main.qs:") + c.error), std::string::npos)
        << c.line << "\n" << r.errors;
  }
}

TEST(Hints, AStartScriptThatDoesNotExistIsAnErrorAtItsLine) {
  const struct {
    const char* project;
    const char* error;
  } cases[] = {
      {"title = \"T\"\nstart = intro.qs\n",
       "game/project.qsp:2:9: start script intro.qs does not exist (did you mean 'intra.qs'?)\n"},
      {"start = \"prologue.qs\"\n", "game/project.qsp:1:9: start script prologue.qs does not "
                                    "exist\n"},
  };
  for (const auto& c : cases) {
    // A SYSTEM_START label elsewhere does not make a misnamed start script acceptable.
    Compiled r = CompileFiles({{"project.qsp", c.project},
                               {"main.qs", "*SYSTEM_START\nQuit\n"},
                               {"intra.qs", "return\n"}});
    EXPECT_FALSE(r.ok) << c.project;
    EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
  }
  Compiled named = CompileFiles({{"project.qsp", "start = intra.qs\n"},
                                 {"main.qs", "Quit\n"},
                                 {"intra.qs", "Quit\n"}});
  EXPECT_TRUE(named.ok) << named.errors;
}

}  // namespace
