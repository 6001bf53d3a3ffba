#!/usr/bin/env python3
"""Finds number-text conversions that follow the process locale.

  check_locale_conversions.py [--objects BUILD_DIR]

Numbers reach JSON, MusicXML, file names and saved files as text; they must
read and write the same bytes whatever the locale of the process (the desktop
program's GTK start-up sets it from the desktop, and the plug-in runs under its
host's locale, C and C++ alike). Conversions go through std::to_chars and
std::from_chars or the JSON layer (common/include/tessiro/json/).

Scans the C++ sources of the trees below for:
  - printf-family calls whose format has a floating conversion (%f %e %g %a):
    the decimal mark follows LC_NUMERIC;
  - strtod, strtof, strtold, atof, std::stod/stof/stold, the scanf family and
    g_strtod: they read the decimal mark of LC_NUMERIC;
  - outside tests/: string streams, std::locale::global and named
    std::locale objects: a stream formats with the C++ global locale, which a
    host process may set (digit grouping, decimal comma).
With --objects, also reads the undefined symbols of BUILD_DIR's object files
of these trees (tests/ left out) for what the sources cannot show by their
text: std::to_string of a floating value (it formats through vsnprintf with
"%f"), a floating strtod reached through a wrapper, and stream number output.

Integer conversions (%d, %u, %x, std::to_string of integers, strtol) are left
alone: glibc groups digits only for the ' flag and reads no grouping, so they
give the same bytes in every locale. JUCE's juce::String(double),
String::getDoubleValue and juce::JSON convert in the "C" locale of their own
(a classic-locale stream and strtod_l), so the plug-in may use them.

Prints file:line (or the object's source file) for each finding and exits 1;
exits 0 when there is none.
"""

import os
import re
import subprocess
import sys

TREES = ["engine", "notation", "common", "ffi", "synth", "app", "plugin", "tools", "bench", "fuzz"]
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".c", ".mm", ".inc")

# Places where a flagged call is locale-free, each with the reason.
ALLOWED = {
    # The asset generator's stream is imbued with the classic locale before
    # anything is written to it.
    ("app/context/assetgen/main.cpp", "stream"),
    # The JSON parser's lexer reads a fractional number with strtod in the
    # process locale; the JSON layer reads the number again from its text in
    # the "C" locale and keeps only that value.
    ("common/src/json/parse.cpp", "object"),
}

PRINTF_NAMES = (
    "printf fprintf sprintf snprintf vprintf vfprintf vsprintf vsnprintf dprintf vdprintf asprintf vasprintf "
    "g_strdup_printf g_strdup_vprintf g_string_printf g_string_append_printf g_printf g_fprintf g_sprintf "
    "g_snprintf g_vsnprintf g_print g_printerr g_message g_warning g_critical g_error g_debug g_info "
    "g_markup_printf_escaped g_error_new g_set_error g_prefix_error formatted"
).split()
PRINTF_CALL = re.compile(r"(?<![\w.>])(?:std::|juce::String::|String::)?(" + "|".join(PRINTF_NAMES) + r")\s*\(")
FLOAT_CONVERSION = re.compile(r"%(?:\d+\$)?[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*)?)?(?:hh|h|ll|l|L|q|j|z|t)?[fFeEgGaA]")
READ_CALL = re.compile(
    r"(?:(?<![\w:.>])|(?<=std::))"
    r"(strtod|strtof|strtold|atof|stod|stof|stold|wcstod|wcstof|wcstold|sscanf|fscanf|scanf|vsscanf|swscanf|g_strtod)"
    r"\s*\(")
STREAM = re.compile(r"\bstd::(?:basic_)?[io]?stringstream\b|\bstd::locale::global\b|\bstd::locale\s*\(\s*\"")

# Undefined symbols (demangled) that betray a locale-bound conversion.
OBJECT_SYMBOLS = [
    (re.compile(r"^(__)?vsn?printf(_chk)?$"), "a floating std::to_string"),
    (re.compile(r"^(strtod|strtof|strtold|atof|__isoc\d\d_v?sscanf|v?sscanf)$"), "a locale-bound number reading"),
    (re.compile(r"^std::basic_ostream<char, std::char_traits<char> >::_M_insert<"), "stream number output"),
    (re.compile(r"^std::basic_istream<char, std::char_traits<char> >::_M_extract<"), "stream number reading"),
]


def blank(text, keep_strings):
    """The text with comments (and, unless keep_strings, the insides of string
    and character literals) turned into spaces; newlines stay in place."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            end = text.find(")" + delim + '"', open_paren)
            end = n if end < 0 else end + len(delim) + 2
            body = text[i:end]
            out.append(body if keep_strings else re.sub(r"[^\n]", " ", body))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(text[i:j] if keep_strings else c + " " * (j - i - 2) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def call_text(code, literal, start):
    """The part of `literal` from `start` to the parenthesis that closes the
    call opened just before `start` (found in `code`, which has no strings)."""
    depth = 1
    j = start
    while j < len(code) and depth:
        depth += {"(": 1, ")": -1}.get(code[j], 0)
        j += 1
    return literal[start:j]


def scan_source(rel, text, in_tests):
    code = blank(text, keep_strings=False)
    literal = blank(text, keep_strings=True)

    def line_of(offset):
        return text.count("\n", 0, offset) + 1

    found = []
    for m in PRINTF_CALL.finditer(code):
        args = call_text(code, literal, m.end())
        for s in re.findall(r'"(?:[^"\\\n]|\\.)*"', args):
            if FLOAT_CONVERSION.search(s.replace("%%", "")):
                found.append((line_of(m.start()), "printf", f"{m.group(1)} with a floating conversion in {s}"))
                break
    for m in READ_CALL.finditer(code):
        found.append((line_of(m.start()), "read", f"{m.group(1)} reads the decimal mark of the locale"))
    if not in_tests:
        for m in STREAM.finditer(code):
            found.append((line_of(m.start()), "stream", f"{m.group(0)} follows the C++ global locale"))
    return [(rel, line, rule, what) for line, rule, what in found if (rel, rule) not in ALLOWED]


def source_files(root):
    for tree in TREES:
        for folder, dirs, files in os.walk(os.path.join(root, tree)):
            dirs[:] = sorted(d for d in dirs if d not in ("node_modules", "build"))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(folder, name)
                    yield os.path.relpath(path, root)


def is_test(rel):
    return "/tests/" in "/" + rel


def object_source(build, obj):
    """The source path (relative to the repository) an object file of a CMake
    tree was compiled from, or None."""
    rel = os.path.relpath(obj, build)
    head, sep, tail = rel.partition("/CMakeFiles/")
    if not sep:
        head, sep, tail = ("", "", rel[len("CMakeFiles/"):]) if rel.startswith("CMakeFiles/") else ("", "", "")
        if not tail:
            return None
    target_dir, _, inner = tail.partition(".dir/")
    if not inner or not inner.endswith(".o"):
        return None
    inner = inner[:-2].replace("__/", "../")
    return os.path.normpath(os.path.join(head, inner))


def scan_objects(root, build):
    found = []
    for folder, _, files in os.walk(build):
        for name in sorted(files):
            if not name.endswith(".o"):
                continue
            obj = os.path.join(folder, name)
            src = object_source(build, obj)
            if src is None or src.startswith("..") or src.split("/", 1)[0] not in TREES or is_test(src):
                continue
            if not os.path.exists(os.path.join(root, src)):
                continue
            symbols = subprocess.run(["nm", "-u", "-C", obj], capture_output=True, text=True, check=True).stdout
            for line in symbols.splitlines():
                symbol = line.split(None, 1)[-1].strip()
                for pattern, what in OBJECT_SYMBOLS:
                    if pattern.search(symbol) and (src, "object") not in ALLOWED:
                        found.append((src, 0, "object", f"uses {symbol}: {what}"))
    return found


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    args = sys.argv[1:]
    build = None
    if args[:1] == ["--objects"] and len(args) == 2:
        build = os.path.abspath(args[1])
    elif args:
        sys.exit(__doc__)
    problems = []
    for rel in source_files(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            problems += scan_source(rel, f.read(), is_test(rel))
    if build:
        problems += scan_objects(root, build)
    for rel, line, _, what in problems:
        print(f"{rel}:{line}: {what}" if line else f"{rel}: {what}")
    if problems:
        print(f"{len(problems)} locale-bound number conversions; use std::to_chars/std::from_chars or tessiro/json")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
