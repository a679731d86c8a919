#!/usr/bin/env python3
"""Writes the sample board description: examples/board.tsv and areas.txt.

The board is made up: a small 1990s file board that is still online today.
Every product name and description below is invented. The output is
deterministic; run `python3 examples/make_sample.py` from the repository
root (or anywhere) to regenerate both files.
"""

import os
import random

AREAS = [
    "General Uploads",
    "Archivers & Compression",
    "Communications & Terminals",
    "BBS Door Programs",
    "Sysop Utilities",
    "MS-DOS Utilities",
    "Games - Adventure & Strategy",
    "Games - Arcade & Action",
    "Programming & Source Code",
    "Text Files & Documents",
    "Graphics, Pictures & ANSI",
    "Sound, Music & MOD Trackers for the Sound Blaster",  # over 30 characters
]

# Per area: (file stem, extension, first year, description); a stem with
# "#" gets version digits, and such a product comes in several releases.
PRODUCTS = {
    2: [
        ("ZAPARC#", "EXE", 1987, "ZapArc {v} - fast archiver with self-extracting archives"),
        ("LZPAK#", "ZIP", 1989, "LZPak {v}, LZ77 packer for DOS, small and quick"),
        ("SQUASH#", "ZIP", 1990, "Squash {v} file squeezer; compatible with older SQ files"),
        ("UNKRNCH", "ZIP", 1988, "Unpacks crunched files of the old CP/M boards"),
        ("ARCMATE#", "ZIP", 1991, "ArcMate {v}: menu shell for all your archivers"),
        ("MULTIX#", "ARJ", 1992, "Multi-volume archive splitter/joiner"),
        ("REPACK#", "ZIP", 1993, "Converts ARC/LZH/ZOO uploads to ZIP in one pass"),
        ("TESTARC", "ZIP", 1994, "Tests every archive in a directory and logs the bad ones"),
        ("PAKVIEW#", "LZH", 1990, "View the contents of any archive without unpacking"),
    ],
    3: [
        ("TELMATE#", "ZIP", 1986, "TelMate {v} terminal: ANSI, VT100, Zmodem, dialing directory"),
        ("ZMX#", "ZIP", 1988, "ZMX {v} - external Zmodem protocol driver with crash recovery"),
        ("FONEBOOK", "ZIP", 1990, "Dialing directory manager for most DOS terminals"),
        ("MODEMDOC", "TXT", 1991, "Init strings for 120 modems, 2400 to 28800 bps"),
        ("HSLINK#", "ZIP", 1992, "Bidirectional file transfer: upload and download at once"),
        ("QWKRDR#", "ZIP", 1993, "Offline mail reader for QWK packets, with tagline manager"),
        ("TELNETD#", "ZIP", 2003, "Telnet front end for DOS boards under an emulator"),
        ("FOSSIL#", "ZIP", 1989, "FOSSIL driver for 8250/16550 serial ports"),
    ],
    4: [
        ("STARTRD#", "ZIP", 1990, "Star Traders {v}: space trading door for up to 200 players"),
        ("DRAGLORE#", "ZIP", 1991, "Dragon Lore - medieval adventure door, daily turns"),
        ("BJACK#", "ZIP", 1990, "Blackjack door with high-score bulletin"),
        ("TRIVIA#", "ZIP", 1992, "Trivia door, 4000 questions, add your own"),
        ("ONELINER", "ZIP", 1993, "Oneliners wall for your logon sequence"),
        ("BBSLIST#", "ZIP", 1992, "Callers add and rate boards; ANSI list"),
        ("WARLORD#", "ZIP", 1994, "Warlords of the Realm: empire building door game"),
        ("DOORKIT#", "ZIP", 1991, "Door kit for Pascal: DOOR.SYS, DORINFO1.DEF, CHAIN.TXT"),
        ("LOTTO", "ZIP", 1995, "Weekly lottery door"),
    ],
    5: [
        ("NODEMGR#", "ZIP", 1991, "Multi-node manager: who is online, chat, node status"),
        ("UPCHECK#", "ZIP", 1992, "Upload checker: tests archives, scans, adds the BBS ad"),
        ("FILESBBS", "ZIP", 1993, "Builds FILES.BBS for every area from the file base"),
        ("USERPACK", "ZIP", 1990, "Packs the user base and purges old accounts"),
        ("STATS#", "ZIP", 1994, "Call statistics and top-ten bulletins, ANSI and ASCII"),
        ("NEWSGEN", "ZIP", 1995, "Generates the new-files newsletter for the echo"),
        ("MAILTOSS#", "ZIP", 1992, "Echomail tosser/scanner for FidoNet style networks"),
        ("NODELST", "ARC", 1988, "Weekly nodelist, zone 2"),
        ("SYSKIT#", "ZIP", 1996, "The sysop's tool kit: 30 small utilities in one archive"),
    ],
    6: [
        ("DIRSORT#", "ZIP", 1987, "Sorts directories on disk by name, date, size or extension"),
        ("UNDELETE", "ZIP", 1988, "Recovers erased files on FAT12 and FAT16 disks"),
        ("FASTFMT#", "ZIP", 1989, "Fast floppy formatter, 360K to 2.88M, with verify"),
        ("MEMINFO#", "ZIP", 1990, "Shows conventional, EMS and XMS memory and who uses it"),
        ("CACHE#", "ZIP", 1991, "Disk cache in XMS, write-behind optional"),
        ("BATMENU#", "ZIP", 1990, "Menus for batch files with mouse support"),
        ("FINDDUP", "ZIP", 1992, "Finds duplicate files on all drives"),
        ("VSCAN#", "ZIP", 1993, "Virus scanner, signature update monthly"),
        ("CLOCKSET", "COM", 1986, "Sets the DOS clock from the AT real-time clock"),
        ("KEYFAST", "COM", 1987, "Keyboard speed-up TSR, 300 bytes resident"),
        ("TREEVIEW#", "ZIP", 1991, "Graphical directory tree with copy and move"),
    ],
    7: [
        ("CASTLES#", "ZIP", 1987, "Castles of Ermor - text adventure, 140 rooms"),
        ("GALEMP#", "ZIP", 1989, "Galactic Empire: turn-based conquest for 1-4 players"),
        ("CHESSMAT#", "ZIP", 1990, "ChessMate {v}, chess with 8 levels and an opening book"),
        ("MERCHANT", "ZIP", 1991, "Merchant of the Seven Seas, trading and naval battles"),
        ("DUNGEON#", "ZIP", 1992, "Deep Dungeon: roguelike, random levels every game"),
        ("RAILWAY", "ZIP", 1993, "Railway tycoon style network building game"),
        ("GOBOARD#", "ZIP", 1994, "Go for DOS, 9x9 to 19x19 boards"),
    ],
    8: [
        ("ROCKFALL#", "ZIP", 1988, "Rockfall: dig for diamonds, avoid the boulders, 60 caves"),
        ("BLASTER#", "ZIP", 1990, "Space blaster, EGA, joystick"),
        ("PINBALL#", "ZIP", 1991, "Pinball with three tables, VGA and Sound Blaster"),
        ("TETRIX", "ZIP", 1989, "Falling blocks clone"),
        ("JUMPMAN#", "ZIP", 1992, "Platform game, 40 levels, level editor included"),
        ("TANKWAR#", "ZIP", 1993, "Two-player tank duel on one keyboard"),
        ("SNAKE", "COM", 1986, "Snake, 2K"),
    ],
    9: [
        ("TPLIB#", "ZIP", 1989, "Pascal library: windows, menus, mouse, fast screen writes"),
        ("CSTRING#", "ZIP", 1990, "String routines in C with full source"),
        ("ASMTUT#", "ZIP", 1991, "Assembler tutorial for beginners, 12 chapters and examples"),
        ("BTREEC#", "ZIP", 1992, "B-tree indexed files in C, source, public domain"),
        ("SERIALIO", "ZIP", 1990, "Interrupt driven serial I/O for Turbo C and Pascal"),
        ("VGALIB#", "ZIP", 1993, "Mode 13h graphics library with sprites"),
        ("CRC32", "ZIP", 1994, "CRC-16 and CRC-32 routines, tables and source"),
        ("BASICPRG", "ZIP", 1988, "Forty small BASIC programs for beginners"),
    ],
    10: [
        ("MODEMFAQ", "TXT", 1992, "Frequently asked questions about modems"),
        ("BBSHIST", "ZIP", 1995, "A history of bulletin boards, 1978 to 1995"),
        ("FIDOSTD", "ZIP", 1991, "FidoNet technical standards, collected"),
        ("HUMOR#", "ZIP", 1990, "Jokes collection number {v}"),
        ("NETIQTTE", "TXT", 1993, "Netiquette for message bases"),
        ("RECIPES#", "ZIP", 1994, "Recipes from the callers of this board"),
        ("ASCIIDOC", "TXT", 1989, ""),
        ("LAWS", "TXT", 1996, "Murphy's laws and their corollaries"),
    ],
    11: [
        ("PICVIEW#", "ZIP", 1989, "Picture viewer for GIF and PCX, VGA and SVGA"),
        ("ANSIDRAW#", "ZIP", 1991, "ANSI screen editor with block, fill and animation"),
        ("ARTPACK#", "ZIP", 1994, "Monthly art pack from the local ANSI group"),
        ("SUNSET", "GIF", 1992, "Sunset over the lake, 640x480x256"),
        ("FRACTAL#", "ZIP", 1990, "Fractal explorer: Mandelbrot and Julia sets"),
        ("FONTED", "ZIP", 1991, "Editor for EGA/VGA screen fonts"),
        ("LOGOS#", "ZIP", 1995, "Logon screens for your board"),
    ],
    12: [
        ("MODPLAY#", "ZIP", 1992, "MOD player for Sound Blaster and PC speaker"),
        ("TRACKER#", "ZIP", 1993, "Four channel tracker, edit and play MODs"),
        ("SONGS#", "ZIP", 1994, "MOD music pack"),
        ("VOCEDIT", "ZIP", 1991, "Edit and convert VOC and WAV samples"),
        ("MIDIPLAY", "ZIP", 1995, "MIDI file player for General MIDI cards"),
        ("SPKMUSIC", "ZIP", 1988, "Tunes for the PC speaker"),
    ],
}

# Area 1: uploads of every kind, old and new (the board is still online).
GENERAL = [
    ("NEWUSER", "TXT", 1986, 2026, "Read this first: how to get access to the file areas"),
    ("RULES", "TXT", 1986, 2026, "Board rules"),
    ("ALLFILES", "ZIP", 1990, 2026, "List of all files on this board, updated weekly"),
    ("BBSAD", "ZIP", 1991, 1999, "Our board's advertisement, ANSI"),
    ("RETROPAK", "ZIP", 2012, 2026, "Retro computing pack: emulator configs for DOS boards"),
    ("TELNTGDE", "TXT", 2004, 2026, "How to call this board by telnet today"),
    ("Y2KFIX", "ZIP", 1998, 2000, "Year 2000 fix for old door programs"),
    ("MISC", "ZIP", 1987, 1996, "x"),
    ("UPLOAD", "ZIP", 1988, 1997, ""),
    ("README", "1ST", 1985, 1990, "Welcome!"),
    ("DOCS", "ZIP", 1989, 1995, "Docs"),
    ("UTIL", "ZIP", 1990, 1994, "Utility"),
]

LONG_TAILS = [
    " - registered version, source included",
    ", with documentation and example files",
    "; requires a 286 or better and 640K",
    ", shareware, please register if you use it",
    " (fixes the bugs of the previous release)",
]

PASSWORDS = {("SYSKIT#", 3): "SYSOP", ("NODEMGR#", 2): "COSYSOP",
             ("UPCHECK#", 1): "BETA", ("ARTPACK#", 4): "MEMBERS"}


def iso(rng, year):
    year = max(1985, min(2026, year))
    month = rng.randint(1, 12)
    day = rng.randint(1, 28)
    return "%04d-%02d-%02d" % (year, month, day)


def size_for(rng, ext):
    if ext in ("TXT", "1ST"):
        return rng.randint(800, 90000)
    if ext == "COM":
        return rng.randint(300, 30000)
    if ext == "GIF":
        return rng.randint(40000, 400000)
    return rng.randint(9000, 1500000)


def downloads(rng, year):
    # Old files have been downloaded more; a few are very popular.
    age = max(0, 2000 - year)
    n = int(rng.random() ** 2 * (40 + age * 25))
    if rng.random() < 0.03:
        n += rng.randint(1000, 3000)
    return min(n, 65535)


def describe(rng, text):
    r = rng.random()
    if r < 0.25:
        tail = rng.choice(LONG_TAILS)
        # Most uploaders stop at the end of the field; a few run over it.
        if len(text + tail) <= 64 or rng.random() < 0.3:
            text += tail
    elif r < 0.35:
        text = text.split(",")[0].split(":")[0].split(" - ")[0]
    elif r < 0.40:
        text = rng.choice(["Game", "Update", "Beta", "Docs only", "Same as above",
                           "Fix", "New version", "?", "Source"])
    return text[:64]


def main():
    rng = random.Random(1985)
    entries = []
    for area, products in PRODUCTS.items():
        for stem, ext, year, desc in products:
            releases = rng.randint(2, 6) if "#" in stem else 1
            major, minor = rng.randint(1, 3), 0
            y = year
            for n in range(releases):
                version = "%d.%d" % (major, minor)
                if "#" in stem:
                    digits = "%d%d" % (major, minor)
                    name = stem.replace("#", "")[:8 - len(digits)] + digits
                else:
                    name = stem[:8]
                name += "." + ext
                text = describe(rng, desc.replace("{v}", "v" + version))
                pw = PASSWORDS.get((stem, n + 1), "")
                entries.append((area, name, size_for(rng, ext), iso(rng, y),
                                downloads(rng, y), pw, text))
                minor += rng.randint(1, 5)
                if minor > 9:
                    major, minor = major + 1, minor - 10
                y += rng.randint(1, 3)
    for stem, ext, first, last, desc in GENERAL:
        for n in range(rng.randint(1, 3)):
            y = rng.randint(first, last)
            name = (stem if n == 0 else stem[:7] + str(n + 1))[:8] + "." + ext
            entries.append((1, name, size_for(rng, ext), iso(rng, y),
                            downloads(rng, y), "", desc))
    # A few uploads of the last years, in every area.
    for i in range(40):
        area = rng.randint(1, len(AREAS))
        y = rng.randint(2015, 2026)
        name = "NEW%04d.ZIP" % (rng.randint(0, 9999))
        desc = rng.choice(["Upload awaiting description", "", "Tool",
                           "Unknown upload, no FILE_ID.DIZ",
                           "Found on an old backup tape, " + str(y),
                           "Sysop: please move to the right area",
                           "Collection of small tools from the 1990s,"
                           " sorted and tested again"])
        entries.append((area, name, size_for(rng, "ZIP"), iso(rng, y),
                        downloads(rng, y), "", desc[:64]))
    # One description of exactly 64 characters and a one-letter one.
    entries.append((10, "WIDEST.TXT", 4096, "1999-12-31", 7, "",
                    "This description is exactly sixty-four characters long, no more."[:64]))
    entries.append((10, "A.TXT", 1, "1985-01-01", 0, "", "A"))
    # Uploads arrive over time: the data file is in upload order.
    entries.sort(key=lambda e: (e[3], e[1]))

    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "board.tsv"), "w", newline="\n") as out:
        out.write("# Sample board for KORLEX, written by make_sample.py.\n")
        out.write("# area\tname\tsize\tuploaded\tdownloads\tpassword\tdescription\n")
        for e in entries:
            out.write("\t".join(str(x) for x in e) + "\n")
    with open(os.path.join(here, "areas.txt"), "w", newline="\n") as out:
        for name in AREAS:
            out.write(name + "\n")
    print("%d entries in %d areas" % (len(entries), len(AREAS)))


if __name__ == "__main__":
    main()
