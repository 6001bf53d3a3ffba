#!/usr/bin/env python3
"""Writes src/i18n/dictionaries/<code>.json from tools/dictionary-source.txt
(one block of keys, then one block per language with a translation per key,
in the same order). Run after editing the source; the JSON files are committed."""
import json, os, sys

here = os.path.dirname(os.path.abspath(__file__))
blocks, current = {}, None
with open(os.path.join(here, 'dictionary-source.txt'), encoding='utf-8') as f:
    for line in f.read().split('\n'):
        if line.startswith('=== '):
            current = line[4:].strip()
            blocks[current] = []
        elif current and line:
            blocks[current].append(line)
keys = blocks.pop('keys')
out_dir = os.path.join(here, '..', 'src', 'i18n', 'dictionaries')
for code, values in blocks.items():
    if len(values) != len(keys):
        sys.exit(f'{code}: {len(values)} translations for {len(keys)} keys')
    for k, v in zip(keys, values):
        if k.count('{0}') != v.count('{0}'):
            sys.exit(f'{code}: placeholder lost in {k!r} -> {v!r}')
    with open(os.path.join(out_dir, f'{code}.json'), 'w', encoding='utf-8') as f:
        json.dump(dict(zip(keys, values)), f, ensure_ascii=False, indent=1, sort_keys=True)
        f.write('\n')
