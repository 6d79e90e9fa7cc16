#!/usr/bin/env python3
"""Compiles a Papyrus script of native declarations into the game's compiled form (.pex).

Usage: pex-write.py SOURCE.psc OUTPUT.pex --time SECONDS

The script must declare native functions only, so that its compiled form is declarations without
code: the header, the string table, the user-flag table, and one object whose default state holds
each function with its return type, parameters, doc string and flags. What the source may hold:

    Scriptname NAME [extends PARENT] [Hidden] [Conditional]
    {the script's doc string, on one or more lines}
    [TYPE] Function NAME([TYPE NAME[, ...]]) [global] native [global]
    {a function's doc string}

with ; comments, ;/ block comments /; and blank lines anywhere. Anything else (code, events,
properties, variables, states, default values) stops the build with the file and line it is on.

The file is the same for the same source and time: the compile time is SECONDS (Unix seconds), the
user and machine fields are fixed texts, and the strings are numbered in the order they are first
used. Output is big-endian throughout, as the Skyrim-family VM reads it.
"""

import argparse
import os
import re
import struct
import sys

MAGIC = 0xFA57C0DE
VERSION = (3, 2)
GAME_SKYRIM = 1
USER_NAME = "Vellum-VR"
MACHINE_NAME = "pex-write"
# The game's compiler always declares these two user flags, with these bits.
USER_FLAGS = (("hidden", 0), ("conditional", 1))
FUNCTION_GLOBAL = 0x01
FUNCTION_NATIVE = 0x02

IDENTIFIER = r"[A-Za-z_][A-Za-z0-9_]*"
TYPE = IDENTIFIER + r"(?:\[\])?"
FLAG_WORDS = rf"(?P<flags>(?:\s+{IDENTIFIER})*)$"
SCRIPTNAME = re.compile(
    rf"scriptname\s+(?P<name>{IDENTIFIER})(?:\s+extends\s+(?P<parent>{IDENTIFIER}))?" + FLAG_WORDS,
    re.IGNORECASE)
FUNCTION = re.compile(
    rf"(?:(?P<type>{TYPE})\s+)?function\s+(?P<name>{IDENTIFIER})\s*\((?P<params>[^)]*)\)" + FLAG_WORDS,
    re.IGNORECASE)
PARAMETER = re.compile(rf"(?P<type>{TYPE})\s+(?P<name>{IDENTIFIER})$")
SCRIPT_FLAGS = {"hidden": 0, "conditional": 1}
RESERVED = {"function", "scriptname", "extends", "global", "native", "hidden", "conditional",
            "event", "property", "state", "auto", "import", "endfunction", "return", "none"}


class SourceError(Exception):
    def __init__(self, line, message):
        super().__init__(message)
        self.line = line


class Function:
    def __init__(self, name, return_type, params, flags, line):
        self.name = name
        self.return_type = return_type
        self.params = params
        self.flags = flags
        self.doc = ""
        self.line = line


class Script:
    def __init__(self, name, parent, user_flags, line):
        self.name = name
        self.parent = parent
        self.user_flags = user_flags
        self.doc = ""
        self.functions = []
        self.line = line


def strip_comments(text):
    """The source's lines with comments removed, keeping the line numbers.

    A ; starts a comment to the end of the line and ;/ a block comment to the next /;, except
    inside a {doc string}, whose text is kept as it is.
    """
    lines = []
    current = []
    in_block = False
    in_doc = False
    i = 0
    line = 1
    block_start = 0
    while i < len(text):
        c = text[i]
        if c == "\n":
            lines.append("".join(current))
            current = []
            line += 1
            i += 1
            continue
        if in_block:
            if text.startswith("/;", i):
                in_block = False
                i += 2
            else:
                i += 1
            continue
        if in_doc:
            in_doc = c != "}"
        elif text.startswith(";/", i):
            in_block = True
            block_start = line
            i += 2
            continue
        elif c == ";":
            while i < len(text) and text[i] != "\n":
                i += 1
            continue
        elif c == "{":
            in_doc = True
        current.append(c)
        i += 1
    if in_block:
        raise SourceError(block_start, "a block comment ;/ is not closed with /;")
    lines.append("".join(current))
    return lines


def parse_flags(words, allowed, line, what):
    seen = []
    for word in words.split():
        key = word.lower()
        if key not in allowed:
            raise SourceError(line, f"'{word}' is not a flag of {what} (expected {', '.join(allowed)})")
        if key in seen:
            raise SourceError(line, f"the flag '{word}' is given twice")
        seen.append(key)
    return seen


def check_name(name, line, what):
    if name.lower() in RESERVED:
        raise SourceError(line, f"'{name}' is a keyword, not a {what}")


def parse_function(match, line):
    check_name(match["name"], line, "function name")
    if match["type"]:
        check_name(match["type"].rstrip("[]"), line, "type")
    params = []
    text = match["params"].strip()
    if text:
        for piece in text.split(","):
            piece = piece.strip()
            if "=" in piece:
                raise SourceError(line, f"the parameter '{piece}' has a default value, "
                                        "which this tool does not compile")
            param = PARAMETER.match(piece)
            if not param:
                raise SourceError(line, f"'{piece}' is not a parameter (TYPE NAME)")
            check_name(param["type"].rstrip("[]"), line, "type")
            check_name(param["name"], line, "parameter name")
            if any(name.lower() == param["name"].lower() for _, name in params):
                raise SourceError(line, f"the parameter '{param['name']}' is declared twice")
            params.append((param["type"], param["name"]))
    flags = parse_flags(match["flags"], ("global", "native"), line, "a function")
    if "native" not in flags:
        raise SourceError(line, f"the function '{match['name']}' is not native: "
                                "only native declarations compile without code")
    value = FUNCTION_NATIVE | (FUNCTION_GLOBAL if "global" in flags else 0)
    return Function(match["name"], match["type"] or "None", params, value, line)


def parse(text):
    """The script that the source declares; raises SourceError at the first line it cannot read."""
    lines = strip_comments(text.replace("\r\n", "\n"))
    script = None
    documented = None  # what a {doc string} on the next line belongs to
    i = 0
    while i < len(lines):
        number = i + 1
        stripped = lines[i].strip()
        i += 1
        if not stripped:
            documented = None  # a doc string belongs to the line right above it
            continue
        if stripped.startswith("{"):
            if documented is None:
                raise SourceError(number, "a doc string must be on the line right after "
                                          "the Scriptname line or a function")
            doc = lines[i - 1].lstrip()[1:]
            start = number
            while "}" not in doc:
                if i >= len(lines):
                    raise SourceError(start, "a doc string { is not closed with }")
                doc += "\n" + lines[i]
                i += 1
            doc, rest = doc.split("}", 1)
            if rest.strip():
                raise SourceError(i, f"'{rest.strip()}' follows a doc string on its line")
            documented.doc = doc
            documented = None
            continue
        if script is None:
            match = SCRIPTNAME.match(stripped)
            if not match:
                raise SourceError(number, "the script must begin with 'Scriptname NAME'")
            check_name(match["name"], number, "script name")
            flags = parse_flags(match["flags"], tuple(SCRIPT_FLAGS), number, "a script")
            user_flags = sum(1 << SCRIPT_FLAGS[flag] for flag in flags)
            script = Script(match["name"], match["parent"] or "", user_flags, number)
            documented = script
            continue
        match = FUNCTION.match(stripped)
        if not match:
            raise SourceError(number, f"not a native function declaration: {stripped}")
        function = parse_function(match, number)
        if any(f.name.lower() == function.name.lower() for f in script.functions):
            raise SourceError(number, f"the function '{function.name}' is declared twice")
        script.functions.append(function)
        documented = function
    if script is None:
        raise SourceError(len(lines), "no Scriptname line")
    return script


class Strings:
    """The string table: each text once, numbered in the order of first use."""

    def __init__(self):
        self.texts = []
        self.index = {}

    def ref(self, text):
        if text not in self.index:
            if len(self.texts) == 0xFFFF:
                raise ValueError("more than 65535 strings")
            self.index[text] = len(self.texts)
            self.texts.append(text)
        return struct.pack(">H", self.index[text])


def wstring(text):
    data = text.encode("utf-8")
    if len(data) > 0xFFFF:
        raise ValueError(f"a string of {len(data)} bytes is longer than the format allows")
    return struct.pack(">H", len(data)) + data


def compile_script(script, source_name, compile_time):
    strings = Strings()
    strings.ref(script.name)  # string 0, as the game's compiler numbers it
    strings.ref("")           # string 1

    user_flags = struct.pack(">H", len(USER_FLAGS))
    for name, bit in USER_FLAGS:
        user_flags += strings.ref(name) + struct.pack(">B", bit)

    data = (strings.ref(script.parent) + strings.ref(script.doc) + struct.pack(">I", script.user_flags)
            + strings.ref("")              # the auto state
            + struct.pack(">HHH", 0, 0, 1)  # no variables, no properties, one state
            + strings.ref("") + struct.pack(">H", len(script.functions)))
    for f in script.functions:
        data += strings.ref(f.name) + strings.ref(f.return_type) + strings.ref(f.doc)
        data += struct.pack(">IB", 0, f.flags)
        data += struct.pack(">H", len(f.params))
        for type_name, name in f.params:
            data += strings.ref(name) + strings.ref(type_name)
        data += struct.pack(">HH", 0, 0)  # no locals, no instructions
    objects = struct.pack(">H", 1) + strings.ref(script.name) + struct.pack(">I", len(data) + 4) + data

    if not 0 <= compile_time < 1 << 64:
        raise ValueError(f"the compile time {compile_time} does not fit the header")
    header = struct.pack(">IBBHQ", MAGIC, VERSION[0], VERSION[1], GAME_SKYRIM, compile_time)
    header += wstring(source_name) + wstring(USER_NAME) + wstring(MACHINE_NAME)
    table = struct.pack(">H", len(strings.texts)) + b"".join(wstring(t) for t in strings.texts)
    debug_info = struct.pack(">B", 0)
    return header + table + debug_info + user_flags + objects


def main():
    parser = argparse.ArgumentParser(description="Compiles a Papyrus script of native declarations to .pex.")
    parser.add_argument("source")
    parser.add_argument("output")
    parser.add_argument("--time", type=int, required=True, help="the compile time, Unix seconds")
    args = parser.parse_args()

    source_name = os.path.basename(args.source)
    try:
        with open(args.source, encoding="utf-8") as f:
            script = parse(f.read())
    except SourceError as e:
        sys.exit(f"{args.source}:{e.line}: {e}")
    except (OSError, UnicodeDecodeError) as e:
        sys.exit(f"pex-write: cannot read {args.source}: {e}")
    stem = os.path.splitext(source_name)[0]
    if script.name.lower() != stem.lower():
        sys.exit(f"{args.source}:{script.line}: the script is named {script.name}, its file {source_name}")
    try:
        data = compile_script(script, source_name, args.time)
    except ValueError as e:
        sys.exit(f"pex-write: {args.source}: {e}")
    temporary = args.output + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, args.output)


if __name__ == "__main__":
    main()
