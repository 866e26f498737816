#!/usr/bin/env python3
"""Writes a movie that loads variables from an address (ActionScript 2
bytecode in a DoAction tag, a LoadVars) and shows what happened as the colour
of its rectangle:
  - loaded: the number in the answer's variable `colour` becomes the
    rectangle's colour;
  - the load failed: the rectangle turns FAILED.
The address is the FlashVar `url`; the movie loads it once, on its first frame.
With --level, the movie instead loads the movie at `url` into level 1, over
itself (loadMovieNum).

    swf_actions_load.py OUT.swf [--level]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from swf_actions_socket import (FAILED, IF, JUMP, NEW_OBJECT, NOT, SET_MEMBER, SET_VARIABLE,  # noqa: E402
                                TO_NUMBER, action, branch, call, function, movie_with, push, set_colour,
                                variable)

GET_MEMBER = 0x4E
GET_URL2 = 0x9A


def script():
    fail = set_colour(push(int(FAILED, 16)))
    loaded = set_colour(variable("v") + push("colour") + action(GET_MEMBER) + action(TO_NUMBER))
    jump = branch(JUMP, len(fail))
    on_load = variable("ok") + action(NOT) + branch(IF, len(loaded) + len(jump)) + loaded + jump + fail
    code = push("v", 0, "LoadVars") + action(NEW_OBJECT) + action(SET_VARIABLE)
    code += variable("v") + push("onLoad") + function(["ok"], on_load) + action(SET_MEMBER)
    code += call(variable("v"), "load", [variable("url")])
    return code + b"\x00"


def movie():
    return movie_with(script())


def level_movie():
    """loadMovieNum(url, 1): the target is popped first, then the address."""
    return movie_with(variable("url") + push("_level1") + action(GET_URL2, b"\x00") + b"\x00")


def main(argv):
    with open(argv[0], "wb") as f:
        f.write(level_movie() if "--level" in argv[1:] else movie())


if __name__ == "__main__":
    main(sys.argv[1:])
