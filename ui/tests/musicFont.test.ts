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

describe('texts made printable for the PDF', () => {
  const font = parse(new Uint8Array(bravuraOpenType()).buffer);
  const SVG = 'http://www.w3.org/2000/svg';
  const svgOf = (markup: string) => {
    const host = document.createElement('div');
    host.innerHTML = `<svg xmlns="${SVG}">${markup}</svg>`;
    return host.querySelector('svg') as SVGSVGElement;
  };

  it('outlines glyphs whose size a group gives, sets other texts in Helvetica in px, and splits chord symbols', async () => {
    const { outlineGlyphs, printableTexts } = await import('../src/score/musicFont');
    const svg = svgOf(`
      <g font-size="30pt" font-family="Bravura"><text x="10" y="50">\uE0A4</text></g>
      <text font-size="14pt" x="20" y="30">= 120</text>
      <g font-size="8pt"><text x="5" y="90">2</text></g>
      <text class="ts-chord" font-family="Academico, Bravura" font-size="17px" x="100" y="20">B\uED60maj7</text>
      <text x="0" y="0">  </text>`);
    // On screen and in the PDF alike: the note head inside its group becomes its outline.
    expect(outlineGlyphs(svg, font)).toBe(1);
    expect(svg.querySelector('path')?.getAttribute('data-glyph')).toBe('E0A4');
    printableTexts(svg, font, (text, size) => text.length * size * 0.5);
    const texts = [...svg.querySelectorAll('text')].map((t) => [t.textContent, t.getAttribute('font-family'), t.getAttribute('font-size'), t.getAttribute('x')]);
    expect(texts).toEqual([
      ['= 120', 'Helvetica', `${14 * (4 / 3)}px`, '20'],
      ['2', 'Helvetica', `${8 * (4 / 3)}px`, '5'],
      ['B', 'Helvetica', '17px', '100'],
      ['maj7', 'Helvetica', '17px', String(100 + 17 * 0.5 + font.getAdvanceWidth('\uED60', 17) + 1)],
    ]);
    // The flat between them is the music font's chord-symbol glyph, drawn as a path after the B.
    const flat = [...svg.querySelectorAll('path')].find((p) => p.getAttribute('data-glyph') === 'ED60');
    expect(flat?.getAttribute('transform')).toBe(`translate(${100 + 17 * 0.5} 20)`);
    expect(flat?.closest('g')?.getAttribute('class')).toBe('ts-chord');
  });
});
