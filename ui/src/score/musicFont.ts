// The music font file, read with opentype.js: music-glyph text of the drawing
// becomes outline paths, on screen and in PDF exports.
import { parse, type Font } from 'opentype.js';
import fontUrl from 'tessiro:music-font';

let loading: Promise<Font> | null = null;

/** The parsed music font, fetched once by its path next to this module. */
export function loadMusicFont(url: string = fontUrl): Promise<Font> {
  if (!loading) {
    loading = fetch(url)
      .then((r) => {
        if (!r.ok) throw new Error(`the music font answered ${r.status}`);
        return r.arrayBuffer();
      })
      .then((buffer) => parse(buffer));
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

const PRIVATE_USE = /^[\uE000-\uF8FF]+$/u;
const isPrivateUse = (ch: string) => /^[\uE000-\uF8FF]$/u.test(ch);
const outlines = new Map<string, string>();

/**
 * A presentation value of an element as it applies to it: its own attribute
 * or style, else the nearest ancestor's (the drawing library sets the font
 * once on a group, and the texts inside inherit it).
 */
export function inherited(el: Element, name: 'font-size' | 'font-family' | 'fill'): string | null {
  for (let e: Element | null = el; e; e = e.parentElement) {
    const style = (e as SVGElement).style?.getPropertyValue(name);
    if (style) return style;
    const attribute = e.getAttribute(name);
    if (attribute) return attribute;
  }
  return null;
}

/** Font size in px of a text element, inherited where it has none of its own (pt taken x 4/3). */
export function fontSizePx(el: Element): number {
  const m = /^([\d.]+)\s*(pt|px)?$/.exec((inherited(el, 'font-size') ?? '').trim());
  if (!m) return 0;
  return Number(m[1]) * (m[2] === 'pt' ? 4 / 3 : 1);
}

/** The outline of a glyph text at a size, as path data with its origin at 0, 0 (cached). */
export function glyphOutline(font: Font, text: string, sizePx: number): string | null {
  const key = `${text}@${sizePx}`;
  const cached = outlines.get(key);
  if (cached !== undefined) return cached;
  if (![...text].every((ch) => font.hasChar(ch))) return null;
  const d = font.getPath(text, 0, 0, sizePx).toPathData(2);
  outlines.set(key, d);
  return d;
}

/** The texts of a drawing, or of some of its elements (a system drawn just now) and what they hold. */
function textsIn(root: Element | readonly Element[]): SVGTextElement[] {
  const out: SVGTextElement[] = [];
  for (const el of Array.isArray(root) ? root : [root as Element]) {
    if (el.localName === 'text') out.push(el as SVGTextElement);
    out.push(...el.querySelectorAll('text'));
  }
  return out;
}

/**
 * Replaces every text of the drawing (or of the elements given) made only of
 * music glyphs the font has by a path of its outline, keeping its other
 * attributes; chord rows stay text.
 */
export function outlineGlyphs(root: Element | readonly Element[], font: Font, options: { skip?: (el: Element) => boolean; fill?: string } = {}): number {
  let replaced = 0;
  for (const t of textsIn(root)) {
    if (t.closest('.ts-chord-row') || options.skip?.(t)) continue;
    const text = t.textContent ?? '';
    if (!PRIVATE_USE.test(text)) continue;
    const size = fontSizePx(t);
    const x = Number(t.getAttribute('x') ?? 0);
    const y = Number(t.getAttribute('y') ?? 0);
    const d = size > 0 ? glyphOutline(font, text, size) : null;
    if (!d) continue;
    t.replaceWith(glyphPath(t, text, d, x, y, options.fill));
    replaced++;
  }
  return replaced;
}

/** A path standing for a glyph text at x, y, with the text's other attributes. */
export function glyphPath(t: Element, text: string, d: string, x: number, y: number, fill?: string): SVGPathElement {
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  for (const a of [...t.attributes]) {
    if (['x', 'y', 'font-family', 'font-size', 'font-weight', 'font-style', 'text-anchor'].includes(a.name)) continue;
    path.setAttribute(a.name, a.value);
  }
  path.setAttribute('d', d);
  path.setAttribute('transform', `${t.getAttribute('transform') ? `${t.getAttribute('transform')} ` : ''}translate(${x} ${y})`);
  if (fill && !path.getAttribute('fill')) path.setAttribute('fill', fill);
  path.setAttribute('data-glyph', [...text].map((c) => c.codePointAt(0)!.toString(16).toUpperCase()).join(' '));
  path.setAttribute('data-x', String(x));
  path.setAttribute('data-y', String(y));
  return path;
}

/**
 * Makes the texts that are left after the glyph outlines printable with the
 * PDF's own Helvetica: a text the music font draws whole becomes its outline;
 * a text that mixes letters with music glyphs (a chord symbol's flats and
 * sharps) is split into Helvetica runs and glyph outlines, each glyph 1 px
 * wider, placed one after the other from the text's x; every other text is
 * set in Helvetica (or the family `familyFor` gives a text Helvetica cannot
 * draw) at its size in px (a size in pt or one inherited from a group is not
 * read as such by the PDF writer). Empty texts go.
 */
export function printableTexts(
  root: Element | readonly Element[], font: Font, helveticaWidth: (text: string, sizePx: number) => number, familyFor: (text: string) => string = () => 'Helvetica',
): void {
  const SVG = 'http://www.w3.org/2000/svg';
  for (const t of textsIn(root)) {
    const text = t.textContent ?? '';
    if (!text.trim()) {
      t.remove();
      continue;
    }
    const size = fontSizePx(t);
    const x = Number(t.getAttribute('x') ?? 0);
    const y = Number(t.getAttribute('y') ?? 0);
    const fill = inherited(t, 'fill') ?? '#000000';
    const chars = [...text];
    const musicFamily = /Bravura/.test(inherited(t, 'font-family') ?? '');
    const whole = musicFamily && size > 0 && chars.every((c) => font.hasChar(c)) ? glyphOutline(font, text, size) : null;
    if (whole) {
      t.replaceWith(glyphPath(t, text, whole, x, y, fill));
      continue;
    }
    const helvetica = (el: Element) => {
      el.setAttribute('font-family', familyFor(el.textContent ?? ''));
      el.setAttribute('font-size', `${size}px`);
      el.setAttribute('fill', fill);
    };
    if (!musicFamily || size <= 0 || !chars.some((c) => isPrivateUse(c) && font.hasChar(c))) {
      helvetica(t);
      continue;
    }
    const runs: { glyphs: boolean; text: string }[] = [];
    for (const c of chars) {
      const glyphs = isPrivateUse(c) && font.hasChar(c);
      if (runs.length && runs[runs.length - 1].glyphs === glyphs) runs[runs.length - 1].text += c;
      else runs.push({ glyphs, text: c });
    }
    const group = document.createElementNS(SVG, 'g');
    for (const a of [...t.attributes]) if (!['x', 'y', 'font-family', 'font-size', 'text-anchor'].includes(a.name)) group.setAttribute(a.name, a.value);
    let at = x;
    for (const run of runs) {
      if (run.glyphs) {
        group.appendChild(glyphPath(t, run.text, glyphOutline(font, run.text, size)!, at, y, fill));
        at += font.getAdvanceWidth(run.text, size) + [...run.text].length;
      } else {
        const part = document.createElementNS(SVG, 'text');
        part.setAttribute('x', String(at));
        part.setAttribute('y', String(y));
        part.textContent = run.text;
        helvetica(part);
        group.appendChild(part);
        at += helveticaWidth(run.text, size);
      }
    }
    t.replaceWith(group);
  }
}
