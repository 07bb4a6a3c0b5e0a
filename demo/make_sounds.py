#!/usr/bin/env python3
# Writes the demo's sounds (sounds/*.wav): a quiet music-box loop that repeats without a seam,
# and a short chime for a new page. Run it again after changing the notes below.
import math, os, struct, wave

RATE = 22050

def write(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767))))
                                 for s in samples))

def note(samples, start, hertz, length, level):
    # A plucked tone: a sine with a soft second harmonic and an exponential decay. Notes that run
    # past the end of the loop wrap to its start, so the loop joins without a click.
    count = int(length * RATE)
    for i in range(count):
        t = i / RATE
        envelope = min(1.0, t / 0.01) * math.exp(-3.5 * t)
        value = math.sin(2 * math.pi * hertz * t) + 0.25 * math.sin(4 * math.pi * hertz * t)
        samples[(start + i) % len(samples)] += level * envelope * value

def theme():
    beat = 0.375  # seconds; 16 beats make the 6-second loop
    samples = [0.0] * int(16 * beat * RATE)
    # A pentatonic arpeggio over two chords, each note left to ring.
    melody = [392.0, 493.9, 587.3, 784.0, 587.3, 493.9, 440.0, 587.3,
              329.6, 392.0, 493.9, 659.3, 493.9, 392.0, 440.0, 493.9]
    bass = {0: 98.0, 8: 82.4}
    for k, hertz in enumerate(melody):
        note(samples, int(k * beat * RATE), hertz, 1.6, 0.16)
    for k, hertz in bass.items():
        note(samples, int(k * beat * RATE), hertz, 3.0, 0.22)
    return samples

def chime():
    samples = [0.0] * int(0.6 * RATE)
    note(samples, 0, 1046.5, 0.6, 0.25)
    note(samples, int(0.06 * RATE), 1568.0, 0.54, 0.18)  # ends with the clip: nothing wraps
    return samples

if __name__ == "__main__":
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sounds")
    os.makedirs(here, exist_ok=True)
    write(os.path.join(here, "theme.wav"), theme())
    write(os.path.join(here, "chime.wav"), chime())
