// math_commands.h: the numeric commands. MathFunc stores one of the runtime's real functions, a
// random integer or the CRC-32 of a text into a variable; PerspectiveCalc turns a parameter array
// into a depth-scaled position and scale. Also the engine's random generator, an MT19937 seeded
// once at start-up from the millisecond clock; MathFunc is its only user.
#pragma once

#include <cstdint>

int MathFunc();         // slot 46
int PerspectiveCalc();  // slot 47

// Seeds the generator (the published MT19937 initialisation of one 32-bit word).
void SeedRandomGenerator(uint32_t seed);
// The generator's next 32-bit output.
uint32_t NextRandom();
// A random integer from a to b, both included (the operands are swapped when b < a): a plus the
// next output modulo the width of the range, in 64-bit two's complement arithmetic, so even the
// widest range gives a value inside it.
int64_t RandomBetween(int64_t a, int64_t b);
