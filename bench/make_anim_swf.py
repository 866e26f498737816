#!/usr/bin/env python3
"""Writes an animated SWF movie for the benchmarks: many coloured squares
moving every frame, a few hundred frames long, looping, at 30 frames a second.

Tags: SetBackgroundColor, one DefineShape per square, PlaceObject2 to place
them, then for every frame a PlaceObject2 move of every square and ShowFrame;
uncompressed ("FWS"), version 8.

With --filters every square is one colour (3050c0) and is placed with a drop
shadow (black, 8 pixels down and right) and an outer glow (ffd000, 16 pixels
of blur) through PlaceObject3; the moves keep them. A player that draws no
filters shows bare squares: no pixel of the glow's yellow.

    make_anim_swf.py OUT.swf [--squares N] [--frames N] [--size W H] [--filters]
"""
import argparse
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'flash'))
from make_swf import (TWIPS, Bits, define_shape, drop_shadow_filter, glow_filter, place_object3,  # noqa: E402
                      rect, signed_width, tag)

GLOW = bytes((0xff, 0xd0, 0x00))
FILTERED_SQUARE = bytes((0x30, 0x50, 0xc0))


def matrix(x, y):
    """A MATRIX record that only translates, in twips."""
    bits = Bits()
    bits.unsigned(0, 1)  # no scale
    bits.unsigned(0, 1)  # no rotation
    n = signed_width(x, y)
    bits.unsigned(n, 5)
    bits.signed(x, n)
    bits.signed(y, n)
    return bits.to_bytes()


def movie(width, height, squares, frames, side=24, filters=False):
    tags = tag(9, bytes((0x10, 0x20, 0x40)))
    for i in range(squares):
        colour = bytes(((60 + i * 37) % 256, (120 + i * 91) % 256, (200 + i * 53) % 256))
        if filters:
            colour = FILTERED_SQUARE
        tags += define_shape(i + 1, 0, 0, side * TWIPS, side * TWIPS, colour)
    # Each square runs around an ellipse of its own; one loop of the movie is
    # one turn, so the loop is seamless.
    def place(i, frame):
        phase = 2 * math.pi * (frame / frames + i / squares)
        cx = width / 2 + (width / 2 - side) * math.cos(phase * (1 + i % 3)) * ((i % 7 + 3) / 9)
        cy = height / 2 + (height / 2 - side) * math.sin(phase * (1 + i % 2)) * ((i % 5 + 4) / 8)
        return int((cx - side / 2) * TWIPS), int((cy - side / 2) * TWIPS)
    for i in range(squares):
        x, y = place(i, 0)
        if filters:
            tags += place_object3(i + 1, i + 1, matrix(x, y),
                                  (drop_shadow_filter(b'\0\0\0\xff'), glow_filter(GLOW + b'\xff')))
        else:
            tags += tag(26, bytes([0x06]) + struct.pack('<HH', i + 1, i + 1) + matrix(x, y))
    tags += tag(1, b'')
    for frame in range(1, frames):
        for i in range(squares):
            x, y = place(i, frame)
            tags += tag(26, bytes([0x05]) + struct.pack('<H', i + 1) + matrix(x, y))  # move, new matrix
        tags += tag(1, b'')
    tags += tag(0, b'')
    header_rest = rect(0, width * TWIPS, 0, height * TWIPS) + struct.pack('<HH', 30 << 8, frames)
    length = 8 + len(header_rest) + len(tags)
    return b'FWS' + bytes([8]) + struct.pack('<I', length) + header_rest + tags


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('out')
    parser.add_argument('--squares', type=int, default=150)
    parser.add_argument('--frames', type=int, default=300)
    parser.add_argument('--size', nargs=2, type=int, default=(800, 600), metavar=('W', 'H'))
    parser.add_argument('--filters', action='store_true')
    args = parser.parse_args(argv)
    with open(args.out, 'wb') as f:
        f.write(movie(args.size[0], args.size[1], args.squares, args.frames, filters=args.filters))


if __name__ == '__main__':
    main(sys.argv[1:])
