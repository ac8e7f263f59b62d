#!/usr/bin/python3
"""Turns a published WOFF face into the TrueType file the program embeds, naming it by its
family alone (the weight class tells the faces apart), so text asks for "DM Sans" or
"Bricolage Grotesque" plus a weight and finds the face.

usage: make_text_fonts.py <in.woff> <family> <out.ttf>
"""
import sys

from fontTools.ttLib import TTFont


def main(source, family, out):
    font = TTFont(source)
    font.flavor = None
    names = font["name"]
    style = "Bold" if font["OS/2"].usWeightClass >= 700 else "Regular"
    for record in list(names.names):
        if record.nameID in (1, 16):
            names.setName(family, record.nameID, record.platformID, record.platEncID, record.langID)
        elif record.nameID in (2, 17):
            names.setName(style, record.nameID, record.platformID, record.platEncID, record.langID)
    font.save(out)


if __name__ == "__main__":
    main(*sys.argv[1:4])
