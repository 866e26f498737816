#!/usr/bin/env python3
"""Writes the smallest SWF movie that shows something testable: a stage of one
background colour with one rectangle of another colour on it, one frame.

Tags: SetBackgroundColor, DefineShape (one solid fill, four straight edges),
PlaceObject2, ShowFrame, End; uncompressed ("FWS"), version 8.

    make_swf.py OUT.swf [--size W H] [--background RRGGBB]
                [--rect LEFT TOP RIGHT BOTTOM] [--colour RRGGBB]
                [--shared-object NAME [--flush] [--found-colour RRGGBB]]
                [--text-field FONT TEXT]...
                [--input-field EXPECTED [--found-colour RRGGBB]]
                [--glow RRGGBB] [--drop-shadow RRGGBB]

With --text-field the movie shows text fields instead of the rectangle, one
row of the stage each, from the top: dynamic text in the device font FONT
("_sans", "_serif", "_typewriter" or a font name; a DefineFont2 without
glyphs), black, 40 pixels high, holding TEXT (UTF-8).

With --input-field the movie shows an empty input text field (device font
_sans, with a border) at the top of the stage, from (20, 20) to (380, 70) in
a 400 x 300 stage, over the rectangle in --colour; once the field holds
exactly EXPECTED (UTF-8) the rectangle turns --found-colour for good. The
script checks the field's variable on every other frame.

With --shared-object the movie keeps a save: it opens the local shared object
NAME (SharedObject.getLocal), shows the rectangle in --found-colour if the
object holds the value an earlier run stored and in --colour if not, then
stores the value in it (data.level = 7), and with --flush writes it at once
(flush()); without, it is written when the player lets go of the object.
Frame 1 holds the script (DoAction, ActionScript 2 bytecode), frames 2 and 3
the two rectangles; the script stops on the one it chose.

With --glow and --drop-shadow the rectangle is placed with those filters
(PlaceObject3, so the movie is version 8 at least): an outer glow of the
colour, 16 pixels of blur at strength 2, and a shadow of the colour 8 pixels
down and to the right at 45 degrees, 4 pixels of blur. A player that draws
no filters shows the bare rectangle.

Sizes are in pixels; a pixel is 20 twips.
"""
import argparse
import struct
import sys

TWIPS = 20


class Bits:
    """A big-endian bit writer, as SWF packs its records."""

    def __init__(self):
        self.bits = []

    def unsigned(self, value, count):
        if value < 0 or value >= 1 << count:
            raise ValueError(f"{value} does not fit in {count} unsigned bits")
        self.bits.extend((value >> (count - 1 - i)) & 1 for i in range(count))

    def signed(self, value, count):
        if not -(1 << (count - 1)) <= value < 1 << (count - 1):
            raise ValueError(f"{value} does not fit in {count} signed bits")
        self.unsigned(value & ((1 << count) - 1), count)

    def to_bytes(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(
            int("".join(map(str, padded[i:i + 8])), 2) for i in range(0, len(padded), 8)
        )


def signed_width(*values):
    """Bits needed to hold every value as a signed number (at least 1)."""
    return max(max(abs(v), 1).bit_length() + 1 for v in values)


def rect(xmin, xmax, ymin, ymax):
    bits = Bits()
    n = signed_width(xmin, xmax, ymin, ymax)
    bits.unsigned(n, 5)
    for v in (xmin, xmax, ymin, ymax):
        bits.signed(v, n)
    return bits.to_bytes()


def tag(code, body):
    if len(body) < 0x3F:
        return struct.pack("<H", code << 6 | len(body)) + body
    return struct.pack("<HI", code << 6 | 0x3F, len(body)) + body


def rgb(text):
    value = int(text, 16)
    return bytes(((value >> 16) & 255, (value >> 8) & 255, value & 255))


def define_shape(shape_id, left, top, right, bottom, colour):
    body = struct.pack("<H", shape_id) + rect(left, right, top, bottom)
    body += bytes([1, 0x00]) + colour  # one solid fill style
    body += bytes([0])  # no line styles
    bits = Bits()
    bits.unsigned(1, 4)  # fill style index bits
    bits.unsigned(0, 4)  # line style index bits
    # Style change: move to the top left corner and fill the right-hand side
    # of the edges, which (y pointing down) is the inside of a clockwise path.
    bits.unsigned(0, 1)  # not an edge
    bits.unsigned(0, 1)  # no new styles
    bits.unsigned(0, 1)  # no line style
    bits.unsigned(1, 1)  # fill style 1
    bits.unsigned(0, 1)  # no fill style 0
    bits.unsigned(1, 1)  # move to
    n = signed_width(left, top)
    bits.unsigned(n, 5)
    bits.signed(left, n)
    bits.signed(top, n)
    bits.unsigned(1, 1)  # fill style 1 = the first fill style
    for dx, dy in ((right - left, 0), (0, bottom - top), (left - right, 0), (0, top - bottom)):
        n = signed_width(dx, dy)
        bits.unsigned(1, 1)  # edge
        bits.unsigned(1, 1)  # straight
        bits.unsigned(n - 2, 4)
        bits.unsigned(1, 1)  # general line: both deltas
        bits.signed(dx, n)
        bits.signed(dy, n)
    bits.unsigned(0, 6)  # end of shape
    return tag(2, body + bits.to_bytes())


# ---- Filters (PlaceObject3's surface filter list).

def fixed(value):
    """FIXED: signed 16.16, little-endian."""
    return struct.pack("<i", round(value * 65536))


def fixed8(value):
    """FIXED8: signed 8.8, little-endian."""
    return struct.pack("<h", round(value * 256))


def filter_flags(inner, passes):
    """The last byte of a glow or shadow: inner, knockout (off), composite source (on), passes."""
    return bytes([(0x80 if inner else 0) | 0x20 | (passes & 0x1F)])


def glow_filter(rgba, blur=16.0, strength=2.0, inner=False, passes=1):
    return bytes([2]) + rgba + fixed(blur) + fixed(blur) + fixed8(strength) + filter_flags(inner, passes)


def drop_shadow_filter(rgba, blur=4.0, angle=0.785398, distance=8.0, strength=1.0, inner=False, passes=1):
    body = rgba + fixed(blur) + fixed(blur) + fixed(angle) + fixed(distance) + fixed8(strength)
    return bytes([0]) + body + filter_flags(inner, passes)


def place_object3(depth, character=None, matrix=b"", filters=()):
    """PlaceObject3 placing `character` (or moving what is at `depth` when
    None), with an optional MATRIX record and a list of filter records."""
    flags1 = (0x02 if character is not None else 0x01) | (0x04 if matrix else 0)
    flags2 = 0x01 if filters else 0
    body = bytes([flags1, flags2]) + struct.pack("<H", depth)
    if character is not None:
        body += struct.pack("<H", character)
    body += matrix
    if filters:
        body += bytes([len(filters)]) + b"".join(filters)
    return tag(70, body)


# ---- ActionScript 2 bytecode (DoAction), just what the save movie needs.

def push(*values):
    """ActionPush of strings and integers."""
    body = b""
    for v in values:
        if isinstance(v, str):
            body += b"\x00" + v.encode() + b"\x00"
        else:
            body += b"\x07" + struct.pack("<I", v)
    return b"\x96" + struct.pack("<H", len(body)) + body


GET_VARIABLE, SET_VARIABLE, GET_MEMBER, SET_MEMBER = b"\x1c", b"\x1d", b"\x4e", b"\x4f"
CALL_METHOD, POP, EQUALS2, STOP = b"\x52", b"\x17", b"\x49", b"\x07"


def goto_frame(index):
    return b"\x81" + struct.pack("<HH", 2, index)


def branch_if(offset):
    """ActionIf: jumps `offset` bytes past its own end when the top is true."""
    return b"\x9d" + struct.pack("<Hh", 2, offset)


def jump(offset):
    """ActionJump: jumps `offset` bytes past its own end."""
    return b"\x99" + struct.pack("<Hh", 2, offset)


def save_script(name, flush):
    """so = SharedObject.getLocal(name); found = so.data.level == 7;
    so.data.level = 7; [so.flush();] gotoAndStop(found ? 3 : 2)"""
    code = push("so", name, 1, "SharedObject") + GET_VARIABLE + push("getLocal") + CALL_METHOD + SET_VARIABLE
    code += push("found", "so") + GET_VARIABLE + push("data") + GET_MEMBER + push("level") + GET_MEMBER
    code += push(7) + EQUALS2 + SET_VARIABLE
    code += push("so") + GET_VARIABLE + push("data") + GET_MEMBER + push("level", 7) + SET_MEMBER
    if flush:
        code += push(0, "so") + GET_VARIABLE + push("flush") + CALL_METHOD + POP
    # stop() ends the playing, not the script: each branch jumps past the other.
    found = goto_frame(2) + STOP
    not_found = goto_frame(1) + STOP + jump(len(found))
    code += push("found") + GET_VARIABLE + branch_if(len(not_found)) + not_found + found
    return code + b"\x00"


def save_movie(width, height, background, box, colour, found_colour, name, flush):
    left, top, right, bottom = (v * TWIPS for v in box)
    tags = tag(9, background)
    tags += define_shape(1, left, top, right, bottom, colour)
    tags += define_shape(2, left, top, right, bottom, found_colour)
    tags += tag(12, save_script(name, flush))  # DoAction
    tags += tag(1, b"")
    tags += tag(26, bytes([0x02]) + struct.pack("<HH", 1, 1))  # frame 2: nothing saved before
    tags += tag(1, b"")
    tags += tag(28, struct.pack("<H", 1))  # RemoveObject2 at depth 1
    tags += tag(26, bytes([0x02]) + struct.pack("<HH", 1, 2))  # frame 3: the earlier run's save
    tags += tag(1, b"")
    tags += tag(0, b"")
    header_rest = rect(0, width * TWIPS, 0, height * TWIPS) + struct.pack("<HH", 12 << 8, 3)
    length = 8 + len(header_rest) + len(tags)
    return b"FWS" + bytes([8]) + struct.pack("<I", length) + header_rest + tags


def define_device_font(font_id, name):
    """DefineFont2 without glyphs: the player draws the text with the device's font."""
    encoded = name.encode()
    flags = 0x04  # wide codes
    return tag(48, struct.pack("<HBBB", font_id, flags, 1, len(encoded)) + encoded + struct.pack("<H", 0))


def define_edit_text(text_id, font_id, box, text, height=40):
    left, top, right, bottom = box
    body = struct.pack("<H", text_id) + rect(left, right, top, bottom)
    body += bytes([0x80 | 0x08 | 0x04 | 0x01,  # has text, read-only, has colour, has font
                   0x10])  # not selectable
    body += struct.pack("<HH", font_id, height * TWIPS)
    body += bytes([0, 0, 0, 255])  # black
    body += b"\x00"  # no variable
    body += text.encode() + b"\x00"
    return tag(37, body)


def input_movie(width, height, background, box, colour, found_colour, expected):
    left, top, right, bottom = (v * TWIPS for v in box)
    tags = tag(9, background)
    tags += define_device_font(1, "_sans")
    body = struct.pack("<H", 2) + rect(20 * TWIPS, 380 * TWIPS, 20 * TWIPS, 70 * TWIPS)
    body += bytes([0x04 | 0x01, 0x08])  # colour and font; a border
    body += struct.pack("<HH", 1, 30 * TWIPS) + bytes([0, 0, 0, 255])
    body += b"typed\x00"  # the field's variable
    tags += tag(37, body)
    tags += define_shape(3, left, top, right, bottom, colour)
    tags += define_shape(4, left, top, right, bottom, found_colour)
    tags += tag(26, bytes([0x02]) + struct.pack("<HH", 1, 3))
    tags += tag(26, bytes([0x02]) + struct.pack("<HH", 2, 2))
    found = goto_frame(2) + STOP
    check = push("typed") + GET_VARIABLE + push(expected) + EQUALS2 + branch_if(len(jump(0))) + jump(len(found))
    tags += tag(12, check + found + b"\x00")
    tags += tag(1, b"")
    tags += tag(12, goto_frame(0) + b"\x06\x00")  # frame 2: gotoAndPlay(1)
    tags += tag(1, b"")
    tags += tag(28, struct.pack("<H", 1))  # frame 3: the rectangle of the text found
    tags += tag(26, bytes([0x02]) + struct.pack("<HH", 1, 4))
    tags += tag(1, b"")
    tags += tag(0, b"")
    header_rest = rect(0, width * TWIPS, 0, height * TWIPS) + struct.pack("<HH", 12 << 8, 3)
    length = 8 + len(header_rest) + len(tags)
    return b"FWS" + bytes([8]) + struct.pack("<I", length) + header_rest + tags


def text_movie(width, height, background, fields):
    tags = tag(9, background)
    row = height // len(fields)
    for i, (font, text) in enumerate(fields):
        font_id, text_id = 1 + 2 * i, 2 + 2 * i
        box = (10 * TWIPS, (i * row + 5) * TWIPS, (width - 10) * TWIPS, ((i + 1) * row - 5) * TWIPS)
        tags += define_device_font(font_id, font)
        tags += define_edit_text(text_id, font_id, box, text)
        tags += tag(26, bytes([0x02]) + struct.pack("<HH", i + 1, text_id))
    tags += tag(1, b"")
    tags += tag(0, b"")
    header_rest = rect(0, width * TWIPS, 0, height * TWIPS) + struct.pack("<HH", 12 << 8, 1)
    length = 8 + len(header_rest) + len(tags)
    return b"FWS" + bytes([8]) + struct.pack("<I", length) + header_rest + tags


def movie(width, height, background, box, colour, filters=()):
    left, top, right, bottom = (v * TWIPS for v in box)
    tags = tag(9, background)
    tags += define_shape(1, left, top, right, bottom, colour)
    if filters:
        tags += place_object3(1, 1, filters=filters)
    else:
        tags += tag(26, bytes([0x02]) + struct.pack("<HH", 1, 1))  # place shape 1 at depth 1
    tags += tag(1, b"")  # show frame
    tags += tag(0, b"")  # end
    header_rest = rect(0, width * TWIPS, 0, height * TWIPS) + struct.pack("<HH", 12 << 8, 1)
    length = 8 + len(header_rest) + len(tags)
    return b"FWS" + bytes([8]) + struct.pack("<I", length) + header_rest + tags


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--size", nargs=2, type=int, default=(400, 300), metavar=("W", "H"))
    parser.add_argument("--background", default="20a040")
    parser.add_argument("--rect", nargs=4, type=int, default=(100, 75, 300, 225),
                        metavar=("LEFT", "TOP", "RIGHT", "BOTTOM"))
    parser.add_argument("--colour", default="e03030")
    parser.add_argument("--shared-object", metavar="NAME")
    parser.add_argument("--flush", action="store_true")
    parser.add_argument("--found-colour", default="3050c0")
    parser.add_argument("--text-field", nargs=2, action="append", metavar=("FONT", "TEXT"))
    parser.add_argument("--input-field", metavar="EXPECTED")
    parser.add_argument("--glow", metavar="RRGGBB")
    parser.add_argument("--drop-shadow", metavar="RRGGBB")
    args = parser.parse_args(argv)
    filters = []
    if args.drop_shadow:
        filters.append(drop_shadow_filter(rgb(args.drop_shadow) + b"\xff"))
    if args.glow:
        filters.append(glow_filter(rgb(args.glow) + b"\xff"))
    if args.input_field is not None:
        data = input_movie(args.size[0], args.size[1], rgb(args.background), args.rect, rgb(args.colour),
                           rgb(args.found_colour), args.input_field)
    elif args.text_field:
        data = text_movie(args.size[0], args.size[1], rgb(args.background), args.text_field)
    elif args.shared_object:
        data = save_movie(args.size[0], args.size[1], rgb(args.background), args.rect, rgb(args.colour),
                          rgb(args.found_colour), args.shared_object, args.flush)
    else:
        data = movie(args.size[0], args.size[1], rgb(args.background), args.rect, rgb(args.colour), filters)
    with open(args.out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
