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
const outlines = new Map<string, string>();

/** Font size in px of a text element (pt taken x 4/3). */
export function fontSizePx(el: Element): number {
  const raw = el.getAttribute('font-size') ?? (el as SVGElement).style?.fontSize ?? '';
  const m = /^([\d.]+)\s*(pt|px)?$/.exec(raw.trim());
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

/**
 * Replaces every text of the drawing made only of music glyphs the font has by
 * a path of its outline, keeping its other attributes; chord rows stay text.
 */
export function outlineGlyphs(svg: SVGSVGElement, font: Font, options: { skip?: (el: Element) => boolean; fill?: string } = {}): number {
  let replaced = 0;
  for (const t of [...svg.querySelectorAll('text')]) {
    if (t.closest('.ts-chord-row') || options.skip?.(t)) continue;
    const text = t.textContent ?? '';
    if (!PRIVATE_USE.test(text)) continue;
    const size = fontSizePx(t);
    const x = Number(t.getAttribute('x') ?? 0);
    const y = Number(t.getAttribute('y') ?? 0);
    const d = size > 0 ? glyphOutline(font, text, size) : null;
    if (!d) continue;
    const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    for (const a of [...t.attributes]) {
      if (['x', 'y', 'font-family', 'font-size', 'font-weight', 'font-style'].includes(a.name)) continue;
      path.setAttribute(a.name, a.value);
    }
    path.setAttribute('d', d);
    path.setAttribute('transform', `${t.getAttribute('transform') ? `${t.getAttribute('transform')} ` : ''}translate(${x} ${y})`);
    if (options.fill && !path.getAttribute('fill')) path.setAttribute('fill', options.fill);
    path.setAttribute('data-glyph', [...text].map((c) => c.codePointAt(0)!.toString(16).toUpperCase()).join(' '));
    path.setAttribute('data-x', String(x));
    path.setAttribute('data-y', String(y));
    t.replaceWith(path);
    replaced++;
  }
  return replaced;
}
