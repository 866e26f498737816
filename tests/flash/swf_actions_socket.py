#!/usr/bin/env python3
"""Writes a movie that talks to a TCP server through an XMLSocket (ActionScript
2 bytecode in a DoAction tag) and shows what happened as the colour of its
rectangle:
  - connected: it sends the FlashVar `line` (XMLSocket adds the zero byte) and,
    where the FlashVar `close` is set, closes the socket right there in its
    connect handler;
  - a message from the server: a number, which becomes the rectangle's colour;
  - the connection failed: the rectangle turns FAILED.
It connects to the FlashVars `host` and `port` once, on its first frame.

    swf_actions_socket.py OUT.swf
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_swf import TWIPS, define_shape, rect, rgb, tag  # noqa: E402

FAILED = "102080"

# Action codes (SWF 4 to 7).
GET_VARIABLE, SET_VARIABLE, NOT, POP, TO_NUMBER = 0x1C, 0x1D, 0x12, 0x17, 0x4A
NEW_OBJECT, SET_MEMBER, CALL_METHOD = 0x40, 0x4F, 0x52
PUSH, JUMP, IF, DEFINE_FUNCTION = 0x96, 0x99, 0x9D, 0x9B


def action(code, body=b""):
    if code < 0x80:
        return bytes([code])
    return bytes([code]) + struct.pack("<H", len(body)) + body


def push(*values):
    body = b""
    for v in values:
        if isinstance(v, str):
            body += b"\x00" + v.encode() + b"\x00"
        elif isinstance(v, bool):
            body += b"\x05" + bytes([int(v)])
        elif isinstance(v, int):
            body += b"\x07" + struct.pack("<i", v)
        else:
            raise TypeError(v)
    return action(PUSH, body)


def branch(code, offset):
    """A jump or conditional jump by `offset` bytes past its own end."""
    return action(code, struct.pack("<h", offset))


def function(params, body):
    """An anonymous function, left on the stack."""
    header = b"\x00" + struct.pack("<H", len(params)) + b"".join(p.encode() + b"\x00" for p in params)
    return action(DEFINE_FUNCTION, header + struct.pack("<H", len(body))) + body


def variable(name):
    return push(name) + action(GET_VARIABLE)


def call(target, method, args=()):
    """target.method(args), its result dropped; target is bytecode that pushes it."""
    code = b""
    for a in reversed(args):
        code += a
    return code + push(len(args)) + target + push(method) + action(CALL_METHOD) + action(POP)


def set_colour(value):
    """new Color(_root).setRGB(value); value is bytecode that pushes a number."""
    colour = variable("_root") + push(1, "Color") + action(NEW_OBJECT)
    return call(colour, "setRGB", [value])


def script():
    fail = set_colour(push(int(FAILED, 16)))
    close = call(variable("s"), "close")
    closing = variable("close") + action(NOT) + branch(IF, len(close)) + close
    connected = call(variable("s"), "send", [variable("line")]) + closing
    jump = branch(JUMP, len(fail))
    on_connect = variable("ok") + action(NOT) + branch(IF, len(connected) + len(jump)) + connected + jump + fail
    on_data = set_colour(variable("d") + action(TO_NUMBER))
    code = push("s", 0, "XMLSocket") + action(NEW_OBJECT) + action(SET_VARIABLE)
    code += variable("s") + push("onConnect") + function(["ok"], on_connect) + action(SET_MEMBER)
    code += variable("s") + push("onData") + function(["d"], on_data) + action(SET_MEMBER)
    code += call(variable("s"), "connect", [variable("host"), variable("port") + action(TO_NUMBER)])
    return code + b"\x00"


def movie(width=400, height=300):
    return movie_with(script(), width, height)


def movie_with(actions, width=400, height=300):
    """A green stage with a red rectangle, running `actions` on its first frame."""
    tags = tag(9, rgb("20a040"))
    tags += define_shape(1, 100 * TWIPS, 75 * TWIPS, 300 * TWIPS, 225 * TWIPS, rgb("e03030"))
    tags += tag(26, bytes([0x02]) + struct.pack("<HH", 1, 1))
    tags += tag(12, actions)  # DoAction
    tags += tag(1, b"")
    tags += tag(0, b"")
    header_rest = rect(0, width * TWIPS, 0, height * TWIPS) + struct.pack("<HH", 12 << 8, 1)
    return b"FWS" + bytes([8]) + struct.pack("<I", 8 + len(header_rest) + len(tags)) + header_rest + tags


def main(argv):
    with open(argv[0], "wb") as f:
        f.write(movie())


if __name__ == "__main__":
    main(sys.argv[1:])
