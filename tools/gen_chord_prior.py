#!/usr/bin/env python3
"""Generates the engine's built-in chord-transition prior.

Writes engine/src/planning/chord_prior_data.json (the single-line JSON text) and
engine/src/planning/chord_prior_data.inc (the same text as a C++ raw string
literal that chord_prior.cpp includes). Both files are committed; run this
script again only when the tables below change:

    python3 tools/gen_chord_prior.py

Unigram probability of a state: (count + 0.5) / (total + 34 * 0.5).
Bigram probability of r -> s: (count(r -> s) + 1) / (N(r) + 34).

The corpus keeps, per row, only its row total and its largest counts. The
remaining bigram counts are filled deterministically: the row's remaining
count is spread over its unlisted successors in proportion to their unigram
counts, each share rounded down to an even integer, and what is left is
handed out 2 at a time to the unlisted successors in descending unigram count
(ties by the state's text). An unlisted count is held below the row's smallest
listed count (the surplus is spread again over the other unlisted successors),
so the listed counts remain the row's largest.
"""

import json
import os
import sys

UNIGRAM = {
    "0:maj": 12728, "0:min": 4380, "0:dim": 465, "0:aug": 4,
    "1:maj": 103, "1:dim": 2,
    "2:maj": 140, "2:min": 1510, "2:dim": 51,
    "3:maj": 871, "3:min": 21, "3:dim": 6, "3:aug": 2,
    "4:maj": 54, "4:min": 611,
    "5:maj": 8381, "5:min": 651, "5:dim": 165,
    "6:maj": 43, "6:dim": 6,
    "7:maj": 6574, "7:aug": 98,
    "8:maj": 1459, "8:min": 1, "8:dim": 29,
    "9:maj": 41, "9:min": 2213, "9:dim": 14,
    "10:maj": 2862, "10:min": 2, "10:dim": 25,
    "11:maj": 14, "11:min": 97, "11:dim": 6,
}

ROW_TOTAL = {
    "0:maj": 25038, "0:min": 8658, "0:dim": 914, "0:aug": 8,
    "1:maj": 204, "1:dim": 4,
    "2:maj": 280, "2:min": 3016, "2:dim": 102,
    "3:maj": 1742, "3:min": 42, "3:dim": 12, "3:aug": 4,
    "4:maj": 108, "4:min": 1222,
    "5:maj": 16696, "5:min": 1300, "5:dim": 330,
    "6:maj": 86, "6:dim": 12,
    "7:maj": 13014, "7:aug": 196,
    "8:maj": 2908, "8:min": 2, "8:dim": 58,
    "9:maj": 80, "9:min": 4416, "9:dim": 28,
    "10:maj": 5692, "10:min": 4, "10:dim": 50,
    "11:maj": 28, "11:min": 194, "11:dim": 10,
}

# The rows whose largest counts are known; "0:aug" is known whole.
LISTED = {
    "0:maj": {"5:maj": 7810, "0:maj": 7170, "7:maj": 4392, "9:min": 1982, "10:maj": 1634, "2:min": 840},
    "5:maj": {"0:maj": 8524, "7:maj": 3790, "5:maj": 1898, "9:min": 388, "8:maj": 380, "10:maj": 300},
    "7:maj": {"0:maj": 5802, "5:maj": 2266, "7:maj": 1310, "9:min": 1250, "0:min": 1132, "10:maj": 374},
    "2:min": {"7:maj": 1004, "0:min": 624, "0:maj": 558, "5:maj": 276, "2:min": 162, "4:min": 134},
    "9:min": {"5:maj": 1460, "0:maj": 886, "7:maj": 712, "2:min": 420, "4:min": 278, "9:min": 226},
    "0:min": {"0:min": 3236, "10:maj": 1550, "5:min": 862, "2:min": 656, "3:maj": 586, "8:maj": 528},
    "0:aug": {"5:maj": 8},
}
# Rows whose every count is listed (the unlisted successors get nothing).
COMPLETE_ROWS = {"0:aug"}

UNIGRAM_TOTAL = 43629
RAW_DELIMITER = "tsrprior"


def fill_row(row):
    """The 34 bigram counts of one row."""
    listed = LISTED.get(row, {})
    counts = {s: 0 for s in UNIGRAM}
    counts.update(listed)
    remaining = ROW_TOTAL[row] - sum(listed.values())
    assert remaining >= 0 and remaining % 2 == 0, row
    if row in COMPLETE_ROWS:
        assert remaining == 0, row
        return counts
    unlisted = [s for s in UNIGRAM if s not in listed]
    # No unlisted successor may reach the smallest listed count, so that the
    # listed counts stay the largest of their row; a share that would is held
    # just below it and the rest is spread again over the others.
    cap = min(listed.values()) - 2 if listed else remaining
    capped = set()
    while True:
        free = [s for s in unlisted if s not in capped]
        share = remaining - cap * len(capped)
        weight = sum(UNIGRAM[s] for s in free)
        for s in capped:
            counts[s] = cap
        for s in free:
            counts[s] = (share * UNIGRAM[s]) // (2 * weight) * 2
        over = [s for s in free if counts[s] > cap]
        if not over:
            break
        capped.update(over)
    left = remaining - sum(counts[s] for s in unlisted)
    order = [s for s in sorted(unlisted, key=lambda s: (-UNIGRAM[s], s)) if s not in capped]
    i = 0
    while left > 0:
        s = order[i % len(order)]
        if counts[s] + 2 <= cap:
            counts[s] += 2
            left -= 2
        i += 1
    assert sum(counts.values()) == ROW_TOTAL[row], row
    assert all(c >= 0 and c % 2 == 0 for c in counts.values()), row
    assert all(counts[s] < cap + 2 for s in unlisted), row
    return counts


def plain_decimal(x):
    """Shortest digits that read back to x, written without an exponent."""
    text = repr(x)
    if "e" not in text and "E" not in text:
        return text[:-2] if text.endswith(".0") else text
    mantissa, exponent = text.lower().split("e")
    exp = int(exponent)
    negative = mantissa.startswith("-")
    mantissa = mantissa.lstrip("-")
    if "." in mantissa:
        whole, frac = mantissa.split(".")
    else:
        whole, frac = mantissa, ""
    digits = (whole + frac).lstrip("0") or "0"
    point = len(whole) + exp  # position of the decimal point within whole + frac
    all_digits = whole + frac
    if point <= 0:
        out = "0." + "0" * (-point) + all_digits.lstrip("0")
    elif point >= len(all_digits):
        out = all_digits + "0" * (point - len(all_digits))
    else:
        out = all_digits[:point] + "." + all_digits[point:]
    assert float(out) == x and digits
    return ("-" if negative else "") + out


def build_text():
    assert len(UNIGRAM) == 34 and set(UNIGRAM) == set(ROW_TOTAL)
    assert sum(UNIGRAM.values()) == UNIGRAM_TOTAL
    states = sorted(UNIGRAM)
    uni_denominator = UNIGRAM_TOTAL + 34 * 0.5
    uni = ",".join(
        '"%s":%s' % (s, plain_decimal((UNIGRAM[s] + 0.5) / uni_denominator)) for s in states)
    rows = []
    for r in states:
        counts = fill_row(r)
        denominator = ROW_TOTAL[r] + 34
        cells = ",".join('"%s":%s' % (s, plain_decimal((counts[s] + 1) / denominator)) for s in states)
        rows.append('"%s":{%s}' % (r, cells))
    text = '{"uni":{%s},"bi":{%s}}' % (uni, ",".join(rows))
    json.loads(text)  # well-formed
    return text


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = os.path.join(root, "engine", "src", "planning")
    text = build_text()
    closing = ")" + RAW_DELIMITER + '"'
    assert closing not in text
    with open(os.path.join(out_dir, "chord_prior_data.json"), "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    with open(os.path.join(out_dir, "chord_prior_data.inc"), "w", encoding="utf-8", newline="\n") as f:
        f.write("// Generated by tools/gen_chord_prior.py from the same tables as\n")
        f.write("// chord_prior_data.json; do not edit by hand.\n")
        f.write('R"%s(%s)%s"\n' % (RAW_DELIMITER, text, RAW_DELIMITER))
    sys.stdout.write("chord prior: %d bytes\n" % len(text.encode("utf-8")))


if __name__ == "__main__":
    main()
