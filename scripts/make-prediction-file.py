#!/usr/bin/env python3
"""Writes a tide prediction file (.kp04) for one year from a few harmonic constituents.

The file is a header line, then two lines per day (hours 0-11, then 12-23) of twelve
right-aligned five-character heights in whole millimetres, with CR LF line ends: 730 lines for
a 365-day year, 732 for a 366-day year. The tide is a plain sum of cosines about a mean level,
with phases counted from 00:00 on 1 January; it looks like a tide but predicts no real place.

    scripts/make-prediction-file.py 2026 data/demo/Prediction/Pier.kp04 --name Pier
    scripts/make-prediction-file.py 2026 Breakwater.kp04 --name Breakwater \\
        --scale 0.93 --phase 14
"""

import argparse
import calendar
import math
import sys

# Name, speed in degrees per hour, amplitude in metres, phase in degrees.
CONSTITUENTS = [
    ("M2", 28.9841042, 1.20, 0.0),
    ("S2", 30.0000000, 0.40, 35.0),
    ("N2", 28.4397295, 0.24, 340.0),
    ("K1", 15.0410686, 0.10, 120.0),
    ("O1", 13.9430356, 0.08, 95.0),
]


def height_mm(hour, mean, scale, phase_shift):
    level = mean
    for _, speed, amplitude, phase in CONSTITUENTS:
        level += scale * amplitude * math.cos(math.radians(speed * hour - phase - phase_shift))
    return round(level * 1000)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("year", type=int)
    parser.add_argument("output")
    parser.add_argument("--name", default="Station", help="station name for the header line")
    parser.add_argument("--mean", type=float, default=2.5, help="mean level in metres")
    parser.add_argument("--scale", type=float, default=1.0, help="factor on every amplitude")
    parser.add_argument("--phase", type=float, default=0.0, help="degrees added to every phase")
    args = parser.parse_args(argv)

    days = 366 if calendar.isleap(args.year) else 365
    lines = [f"{args.name} {args.year} hourly predicted heights (mm) from 00:00 1 January"]
    for day in range(days):
        for half in range(2):
            first = day * 24 + half * 12
            values = [height_mm(h, args.mean, args.scale, args.phase) for h in range(first, first + 12)]
            if min(values) < 0 or max(values) > 99999:
                sys.exit(f"height out of the file's range 0..99999 mm near hour {first}")
            lines.append("".join(f"{v:5d}" for v in values))

    with open(args.output, "w", encoding="ascii", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
