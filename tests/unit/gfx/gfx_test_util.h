// gfx_test_util.h: helpers of the graphics tests: the primitive sets under test, calling a slot
// by number, and byte comparison that writes the expected and the actual picture on failure.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/primitives.h"
#include "reference.h"

struct SetUnderTest {
  const char* name;
  ref::Set refSet;
  PrimitiveSet slots;
};

// Baseline, the SSE set on its SSE2 paths, and (when the processor has it) on its AVX2 paths.
std::vector<SetUnderTest> SetsUnderTest();

// Builds the lookup tables once per process.
void BuildTablesOnce();

// Calls slot `slot` of `set` with the arguments in the shape the reference takes (slot 8 reads
// `first` from `mask`; slot 19 counts output pixels in n and reads `stridePixels`).
void CallSlot(const PrimitiveSet& set, int slot, uint8_t* dst, const uint8_t* src,
              const uint8_t* mask, const ref::Args& args, size_t n, size_t stridePixels = 0);

// Equal bytes, or a failure naming the first difference; on failure both buffers are written
// as pictures `widthPixels` wide to the failure folder (QALMIR_TEST_OUTPUT or ./gfx-failures).
::testing::AssertionResult SameBytes(const std::string& name, const uint8_t* expected,
                                     const uint8_t* actual, size_t n, int widthPixels = 256);

// Writes a BGRA picture (rows of widthPixels) for a failure report; returns the path.
std::string WriteFailurePicture(const std::string& name, const uint8_t* bytes, size_t n,
                                int widthPixels);
