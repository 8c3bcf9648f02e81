#!/usr/bin/env python3
"""Writes demo.mid, the instrument's demo phrase: a bowed melody with legato,
a long note with vibrato and a mod-wheel swell, a double stop, a pizzicato
passage and a closing bowed phrase. Channel 1, standard MIDI file format 0."""

import struct
import sys

TICKS = 480          # per quarter note
TEMPO = 625000       # microseconds per quarter note (96 bpm)

events = []          # (tick, bytes)


def beats(b):
    return int(round(b * TICKS))


def note(start, length, pitch, velocity=90, overlap=0.0):
    """A note from start for length beats; overlap lengthens it into the next note (legato)."""
    events.append((beats(start), bytes([0x90, pitch, velocity])))
    events.append((beats(start + length + overlap), bytes([0x80, pitch, 64])))


def cc(at, number, value):
    events.append((beats(at), bytes([0xB0, number, value])))


t = 0.0
# 1. Legato melody: each note overlaps the next a little, so the bow continues.
melody = [(62, 1), (64, 0.5), (66, 0.5), (67, 1), (69, 1), (71, 0.5), (69, 0.5), (67, 1), (66, 2)]
for pitch, length in melody:
    note(t, length, pitch, 84, overlap=0.08)
    t += length
t += 0.5

# 2. A long high note: the vibrato blooms, then the mod wheel deepens it.
note(t, 4, 76 + 5, 96)
for step in range(9):
    cc(t + 1.5 + step * 0.25, 1, min(127, step * 14))
cc(t + 4.2, 1, 0)
t += 4.5

# 3. A double stop: two notes within a few milliseconds sound on two strings.
note(t, 3, 62, 92)
note(t + 0.01, 3, 69, 92)
t += 3.5

# 4. Pizzicato: the key switch (note 25) plucks every following note.
events.append((beats(t), bytes([0x90, 25, 100])))
events.append((beats(t + 0.1), bytes([0x80, 25, 0])))
t += 0.25
for i, pitch in enumerate([67, 71, 74, 79, 74, 71, 67, 62]):
    note(t, 0.4, pitch, 70 + 6 * (i % 4))
    t += 0.5
t += 0.5

# 5. Back to the bow (key switch note 24) for a closing phrase.
events.append((beats(t), bytes([0x90, 24, 100])))
events.append((beats(t + 0.1), bytes([0x80, 24, 0])))
t += 0.25
for pitch, length in [(67, 1), (71, 1), (74, 1.5), (79, 3)]:
    note(t, length, pitch, 88, overlap=0.08)
    t += length

events.sort(key=lambda e: (e[0], e[1][0] == 0x90))  # note offs before note ons at one tick


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


track = bytearray()
track += variable_length(0) + b"\xFF\x51\x03" + TEMPO.to_bytes(3, "big")
track += variable_length(0) + b"\xFF\x03" + bytes([len(b"Quillmere demo")]) + b"Quillmere demo"
last = 0
for tick, data in events:
    track += variable_length(tick - last) + data
    last = tick
track += variable_length(0) + b"\xFF\x2F\x00"

out = sys.argv[1] if len(sys.argv) > 1 else "demo.mid"
with open(out, "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS))
    f.write(b"MTrk" + struct.pack(">I", len(track)) + track)
print(f"wrote {out}: {len(events)} events, {t * TEMPO / 1e6:.1f} s")
