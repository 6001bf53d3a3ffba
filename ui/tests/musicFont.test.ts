import { describe, expect, it } from 'vitest';
import { parse } from 'opentype.js';
import { bravuraOpenType } from '../tools/music-font.mjs';

describe('the music font file', () => {
  it('is an OpenType font that opentype.js reads, with the black note head U+E0A4', () => {
    const bytes = bravuraOpenType();
    const font = parse(new Uint8Array(bytes).buffer);
    expect(font.hasChar('\uE0A4')).toBe(true);
    const path = font.charToGlyph('\uE0A4').getPath(0, 0, 40).toPathData(2);
    expect(path).toMatch(/^M[-\d.]/);
    expect(font.hasChar('\uED62')).toBe(true);
  });
});
