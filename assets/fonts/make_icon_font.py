#!/usr/bin/python3
"""Cuts the program's icon font out of lucide-static's lucide.ttf: keeps the 35 icons the
program draws and places each at the code point the program writes for it.

usage: make_icon_font.py <lucide.ttf> <codepoints.json> <out.ttf>
"""
import json
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# (lucide icon name, code point the program uses), in the order of the program's Icon numbers.
ICONS = [
    ("zap", 0xE1B4), ("circle-help", 0xE082), ("cog", 0xE30B), ("sliders-horizontal", 0xE29A),
    ("coins", 0xE097), ("clock", 0xE087), ("thermometer", 0xE186), ("plus", 0xE13D),
    ("arrow-right-left", 0xE24A), ("check", 0xE06C), ("x", 0xE1B2), ("trash-2", 0xE18E),
    ("headphones", 0xE0F1), ("volume-2", 0xE1AB), ("mic", 0xE118), ("mic-off", 0xE119),
    ("message-square", 0xE117), ("palette", 0xE1DD), ("puzzle", 0xE29C),
    ("cloud-download", 0xE089), ("circle-dot", 0xE345), ("play", 0xE13C), ("info", 0xE0F9),
    ("circle-check", 0xE226), ("circle-x", 0xE084), ("circle-alert", 0xE077),
    ("circle-arrow-up", 0xE07B), ("chevron-right", 0xE06F), ("chevron-down", 0xE06D),
    ("chevron-up", 0xE070), ("search", 0xE151), ("pencil", 0xE1F9), ("hourglass", 0xE296),
    ("square", 0xE167), ("diamond", 0xE2D2),
]


def main(source, codepoints_path, out):
    codepoints = json.load(open(codepoints_path))
    font = TTFont(source)
    cmap = font.getBestCmap()
    glyph_of = {wanted: cmap[codepoints[name]] for name, wanted in ICONS}

    options = subset.Options()
    options.notdef_outline = True
    options.name_IDs = ["*"]
    # The ligature table of the published font does not read back; the icons need none.
    options.drop_tables += ["GSUB", "GPOS", "GDEF"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=list(glyph_of.values()))
    subsetter.subset(font)

    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap = dict(glyph_of)
    font.save(out)


if __name__ == "__main__":
    main(*sys.argv[1:4])
