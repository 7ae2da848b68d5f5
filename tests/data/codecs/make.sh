#!/bin/sh
# Makes the short recordings that show which audio formats a build reads: a 16-bit stereo WAV
# at 48000 samples per second with a different tape-like signal in each channel, and the same
# sound coded as FLAC (lossless), Ogg Vorbis, Ogg Opus and MP3 by the usual encoders (Debian:
# flac, sox with its Ogg Vorbis support, opus-tools, lame). Run in this folder; the files are
# committed, so the tests need none of these programs.
set -eu
python3 - <<'PY'
import math, struct, wave

RATE = 48000

def tape(seed, amplitude):
    """Bits as an Acorn tape holds them: a 0 is one cycle of 1200 Hz, a 1 two cycles of 2400 Hz,
    for bits from a small linear congruential generator, so that no stretch repeats."""
    samples, state = [], seed
    while len(samples) < RATE // 4:
        state = (state * 1103515245 + 12345) % 2**31
        cycles, frequency = (2, 2400) if state >> 30 else (1, 1200)
        length = cycles * RATE // frequency
        samples += [amplitude * math.sin(2 * math.pi * frequency * i / RATE) for i in range(length)]
    return samples[: RATE // 4]

left, right = tape(1, 0.5), tape(2, 0.3)
with wave.open("stereo16.wav", "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(RATE)
    out.writeframes(b"".join(struct.pack("<hh", round(l * 32767), round(r * 32767))
                             for l, r in zip(left, right)))
PY
flac --silent --force --best -o stereo16.flac stereo16.wav
sox stereo16.wav -C 5 stereo16.ogg
opusenc --quiet --bitrate 96 stereo16.wav stereo16.opus
lame --quiet -b 192 stereo16.wav stereo16.mp3
