// required_program.h: tests that need an outside program (xvfb-run, xdotool) find it on PATH.
// Where it is missing the test is skipped; under continuous integration (CI=true) a missing
// program fails the test instead, so a runner without it cannot pass by skipping.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"

// Declares `const std::string variable` holding the path of `name` on PATH, or ends the test
// (skipped, or failed under CI). For test bodies and functions returning void.
#define QALMIR_REQUIRE_PROGRAM(variable, name)                                                  \
  const std::string variable = FindOnPath(name);                                                \
  if (variable.empty()) {                                                                       \
    if (IsCiRun()) FAIL() << (name) << " is not on PATH; under CI=true every program the tests " \
                                       "use must be installed";                                 \
    GTEST_SKIP() << (name) << " is not on PATH";                                                \
  }
