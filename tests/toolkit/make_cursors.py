#!/usr/bin/env python3
"""Writes the program's two pointer shapes, examples/Larrow.CUR and examples/Rarrow.CUR.

A cursor file is 66 bytes: the hot spot's x and y (a byte each), then 16 rows of the screen mask
and 16 rows of the cursor mask, each row 16 bits, high byte first. A shown pixel becomes
(pixel AND screen mask) XOR cursor mask: '#' below is black, 'o' white, '.' the screen itself.
"""
import os
import sys

LEFT = """
#...............
##..............
#o#.............
#oo#............
#ooo#...........
#oooo#..........
#ooooo#.........
#oooooo#........
#ooooooo#.......
#oooooooo#......
#ooooo#####.....
#oo#oo#.........
#o#.#oo#........
##..#oo#........
#....#oo#.......
.....####.......
"""


def rows(art):
    lines = [line for line in art.strip().splitlines()]
    assert len(lines) == 16 and all(len(line) == 16 for line in lines)
    return lines


def cursor_file(lines, hot_x, hot_y):
    out = bytearray([hot_x, hot_y])
    for wanted in ("screen", "cursor"):
        for line in lines:
            word = 0
            for i, c in enumerate(line):
                bit = 0x8000 >> i
                if wanted == "screen" and c == ".":
                    word |= bit
                if wanted == "cursor" and c == "o":
                    word |= bit
            out += bytes([word >> 8, word & 0xFF])
    assert len(out) == 66
    return bytes(out)


def main():
    examples = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "examples")
    left = rows(LEFT)
    right = [line[::-1] for line in left]  # the mirror image points up and to the right
    with open(os.path.join(examples, "Larrow.CUR"), "wb") as f:
        f.write(cursor_file(left, 0, 0))
    with open(os.path.join(examples, "Rarrow.CUR"), "wb") as f:
        f.write(cursor_file(right, 15, 0))


if __name__ == "__main__":
    main()
