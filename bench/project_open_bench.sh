#!/usr/bin/env bash
# The figures of opening project files far larger than their songs in the
# desktop program (a figure, not a check): a 16-note song carrying a member
# it does not use (a list of zeros, a list of texts of 1,000 characters, one
# of them a "€", a record of distinct keys) at 25, 50 and 99 % of the 4 MiB
# such members may take and one byte past it, and with 201 and 399 MB of
# zeros; a 16-note song padded with white space, a song beside a field of
# small values ([{},{},…]), each of 64 MB and of the open bound (512 MiB); the
# largest song the program writes within the song bounds (a melody of 100,000
# notes, three voices and four harmony versions); and a 30-minute song of 16
# tracks with four harmony versions, as the program writes it and indented.
# Each is opened from the program's open dialog, the program started afresh
# for it, and one line is printed per file: how the open ended, its time, the
# song the page then holds (its size and notes), whether the page still
# answered 20 s after, each process's resident memory before and at most
# while it opened (read every 0.2 s) and the most they took together at once,
# and the longest the page's 20 ms timer waited. The files are made on the
# spot and removed after each.
#
#   bench/project_open_bench.sh [TESSIRO] [--open-ceiling=MIB] [--open-shapes=TEXT]
#
# TESSIRO defaults to build/release/app/tessiro; --open-shapes=TEXT opens only
# the shapes whose name and size in bytes hold TEXT ("unknown field", "keys
# 111", "padded"). A web process that grows past the ceiling (6144 MiB by
# default) is ended there, so that a run never takes the machine's memory;
# its line says so.
exec "$(dirname "$0")/real_app_figures.sh" --open-figures "$@"
