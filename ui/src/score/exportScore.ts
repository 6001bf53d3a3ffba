// Sheet music out: MusicXML written by the notation engine, and PDF pages
// drawn from the score drawing with jsPDF and svg2pdf, broken between systems.
import { buildEngraveRequest, buildMusicXmlRequest, callNotation, deriveNotationKey, plannedHarmony, type NotationKey, type NotationRequest, type PerformedNote } from '../notation/notationBridge';
import { baseName, openWithSystem, parentFolder, writeFilesToFolder } from '../bridge/fileAccess';
import { isPluginWebView, pluginPrint, pluginSaveFile, type PluginSave } from '../bridge/pluginBridge';
import { currentLanguage, recognisePart, relabelPartName, translate } from '../i18n';
import { partFileName } from '../import/midiWrite';
import { importedChordSymbols } from '../chords/chords';
import { scoreChordSymbolsInSlices } from './scoreChords';
import { barLength, songNoteCount, type Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { settingsStore } from '../stores/settingsStore';
import { showError, showStatus } from '../shell/notices';
import { SLICE_MS, drawInSlices } from './drawScore';
import { pageBreaks } from './layout';
import { loadMusicFont, outlineGlyphs, printableTexts } from './musicFont';
import type { Decisions } from './plan';
import { EXPORT_TOO_DENSE, EXPORT_TOO_LONG, MAX_EXPORTED_NOTES, MAX_EXPORTED_VOICE_BARS, MAX_SCORE_BARS, MAX_SCORE_NOTES, SCORE_TOO_DENSE, SCORE_TOO_LONG, scoreBarCount, scoreNoteCount, scoreStats, writtenBarReach } from './voices';
import sealSource from './seal.svg?raw';
import textFontUrl from './fonts/WenQuanYiMicroHei.ttf?url';
import { maxOf } from '../project/extremes';

export const PAPER = { a4: [595.28, 841.89], letter: [612, 792] } as const;
const MARGIN = 40;
const MAX_PAGES = 201;
const SEAL = { width: 372.24, height: 166.902, printed: 112 };
const FAILED = () => translate("Tessiro couldn't make the sheet music. Try again.");
const PRINT_NOT_OPENED = 'Tessiro saved "{0}" in {1} but couldn\'t open it to print. Open it from that folder to print it.';
const nextTask = () => new Promise((r) => setTimeout(r, 0));

// The PDF's own text font, for what the built-in Helvetica cannot draw.
export const TEXT_FONT = 'TessiroText';
// Helvetica of a PDF draws the WinAnsi repertoire: ASCII, Latin-1 and these.
const WIN_ANSI_EXTRA = new Set('€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ');

/** Whether the PDF's built-in Helvetica draws every character of a text. */
export function helveticaDraws(text: string): boolean {
  for (const ch of text) {
    const c = ch.codePointAt(0)!;
    if (!((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff) || WIN_ANSI_EXTRA.has(ch))) return false;
  }
  return true;
}

let textFont: Promise<string> | null = null;

/** The text font's bytes as the binary string jsPDF takes, fetched once. */
function textFontData(): Promise<string> {
  textFont ??= fetch(textFontUrl)
    .then((r) => {
      if (!r.ok) throw new Error(`the text font answered ${r.status}`);
      return r.arrayBuffer();
    })
    .then((buffer) => {
      const bytes = new Uint8Array(buffer);
      let out = '';
      for (let i = 0; i < bytes.length; i += 0x8000) out += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return out;
    });
  textFont.catch(() => {
    textFont = null;
  });
  return textFont;
}

export interface PartEntry {
  voice: number;
  name: string;
  abbreviation: string;
  instrument: string;
  program: number;
}

const PROGRAMS: Record<string, number> = {
  piano: 0, 'bright-piano': 1, 'upright-piano': 2, 'electric-piano': 4, celesta: 8, vibraphone: 11, 'drawbar-organ': 16, organ: 18, 'pipe-organ': 19,
  'acoustic-guitar': 24, 'electric-guitar': 27, 'overdriven-guitar': 29, 'distorted-guitar': 30, 'electric-bass': 33, violin: 40, cello: 42, harp: 46,
  trumpet: 56, 'french-horn': 60, saxophone: 65, clarinet: 71, flute: 73, 'synth-strings': 50, 'square-lead': 80, 'saw-lead': 81,
};

/** The part list of a multi-part MusicXML file: names, abbreviations and programs. */
export function scoreExportParts(tracks: readonly Track[], language: 'english' | 'app' = 'english'): PartEntry[] {
  return tracks.map((t, i) => {
    const trimmed = t.name.trim();
    const raw = trimmed || (t.type === 'melody' ? 'Melody' : `Part ${i + 1}`);
    const name = relabelPartName(raw, language);
    // Standard names are known in every language, as they are renamed.
    const kind = recognisePart(name);
    const abbreviation = kind?.kind === 'melody' ? 'Mel' : kind?.kind === 'harmony' ? `H${kind.n}` : name;
    return { voice: i, name, abbreviation, instrument: t.instrument, program: PROGRAMS[t.instrument] ?? 0 };
  });
}

export interface ExportInput {
  voices: PerformedNote[][];
  meter?: string;
  key?: NotationKey;
  title?: string;
  tempo?: number;
  chords?: { beat: number; text: string }[];
  notation: (r: NotationRequest) => Promise<unknown>;
  quantize?: { coarsest: number; triplets: boolean };
  paper?: 'letter' | 'a4';
  harmony?: ReturnType<typeof plannedHarmony>;
  pickup?: number;
  melody?: number;
  parts?: PartEntry[];
  partNames?: string[];
}

export interface ExportResult {
  bytes: Uint8Array;
  extension: 'pdf' | 'musicxml';
  mimeType: string;
  warnings: unknown[];
  noteCount: number;
}

/** Turns the drawn voices into file bytes. */
export async function exportScore(format: 'pdf' | 'musicxml', input: ExportInput): Promise<ExportResult> {
  if (format === 'musicxml') {
    const reply = await input.notation(buildMusicXmlRequest(input.voices, {
      meter: input.meter, key: input.key, title: input.title, quantize: input.quantize, tempo: input.tempo, chords: input.chords,
      harmony: input.harmony, pickup: input.pickup, melody: input.melody, parts: input.parts,
    })) as { xml?: unknown; warnings?: unknown[]; noteCount?: number };
    if (typeof reply?.xml !== 'string') throw new Error('the MusicXML answer has no text');
    return { bytes: new TextEncoder().encode(reply.xml), extension: 'musicxml', mimeType: 'application/vnd.recordare.musicxml+xml', warnings: reply.warnings ?? [], noteCount: reply.noteCount ?? 0 };
  }
  return exportPdf(input);
}

/** Page spans in points of the scaled drawing: each page ends at the last system bottom that fits. */
export function paginate(total: number, breaks: readonly number[], firstCapacity: number, capacity: number): { start: number; end: number }[] {
  const points = [...breaks.filter((b) => b > 0 && b < total), total];
  const lastBottom = breaks.length ? Math.min(total, maxOf(breaks)) : total;
  const pages: { start: number; end: number }[] = [];
  let start = 0;
  while (pages.length < MAX_PAGES && lastBottom - start > 0.5) {
    const cap = pages.length === 0 ? firstCapacity : capacity;
    const fits = points.filter((p) => p > start + 1e-6 && p <= start + cap + 1e-6);
    const end = fits.length ? fits[fits.length - 1] : Math.min(start + cap, total);
    pages.push({ start, end });
    start = end;
  }
  return pages.length ? pages : [{ start: 0, end: total }];
}

/** The size at which the title fits (16, 14, 12, 11), shortened with "…" at 11 when it must. */
export function fitTitle(title: string, width: number, measure: (text: string, size: number) => number): { text: string; size: number } {
  for (const size of [16, 14, 12, 11]) if (measure(title, size) <= width) return { text: title, size };
  let chars = [...title];
  while (chars.length > 0 && measure(`${chars.join('')}…`, 11) > width) chars = chars.slice(0, -1);
  return { text: `${chars.join('')}…`, size: 11 };
}

function loadSeal(): SVGSVGElement | null {
  try {
    const doc = new DOMParser().parseFromString(sealSource, 'image/svg+xml');
    const el = doc.documentElement;
    return el instanceof SVGSVGElement || el.nodeName === 'svg' ? (el as unknown as SVGSVGElement) : null;
  } catch {
    return null;
  }
}

async function exportPdf(input: ExportInput): Promise<ExportResult> {
  const host = document.createElement('div');
  host.setAttribute('aria-hidden', 'true');
  Object.assign(host.style, { position: 'absolute', left: '-20000px', top: '0', width: '1400px' });
  document.body.appendChild(host);
  try {
    await Promise.race([
      Promise.all([document.fonts?.load('30pt Bravura'), document.fonts?.load('12pt Academico')]).catch(() => undefined),
      new Promise((r) => setTimeout(r, 3000)),
    ]);
    const t0 = performance.now();
    const decisions = await input.notation(buildEngraveRequest(input.voices, {
      meter: input.meter, key: input.key, quantize: input.quantize, harmony: input.harmony, pickup: input.pickup, melody: input.melody,
    })) as Decisions;
    if (!decisions || !Array.isArray(decisions.bars)) throw new Error('the engraving answer has no bars');
    const font = await loadMusicFont();
    const { jsPDF } = await import('jspdf');
    const metrics = new jsPDF({ unit: 'pt' });
    metrics.setFont('helvetica', 'normal');
    // Drawn in slices, as on screen; each system is made printable as it comes: no hit rectangles, glyphs
    // as outlines, and texts Helvetica cannot draw (other scripts) in the embedded text font.
    const drawn = await drawInSlices(host, input.voices, { meter: input.meter, key: input.key, tempo: input.tempo, chords: input.chords, decisions }, {
      onSystem: (elements) => {
        for (const el of elements) el.querySelectorAll('[data-ts-hit]').forEach((r) => r.remove());
        outlineGlyphs(elements, font, { fill: '#000000' });
        printableTexts(elements.filter((el) => el.isConnected), font, (text, size) => metrics.getStringUnitWidth(text) * size,
          (text) => (helveticaDraws(text) ? 'Helvetica' : TEXT_FONT));
      },
    }).whole;
    const svg = drawn.svg;
    if (!svg) throw new Error('nothing was drawn');
    const seal = loadSeal();
    const breaks = pageBreaks(drawn.layout);
    const { bytes, pages: pdfPages } = await writePdf(svg, drawn.width, drawn.height, breaks, input, seal);
    scoreStats.lastPdfMs = performance.now() - t0;
    scoreStats.lastPdfPages = pdfPages;
    return { bytes, extension: 'pdf', mimeType: 'application/pdf', warnings: drawn.warnings, noteCount: drawn.noteCount };
  } finally {
    host.remove();
  }
}

async function writePdf(svg: SVGSVGElement, width: number, height: number, breaks: number[], input: ExportInput, seal: SVGSVGElement | null): Promise<{ bytes: Uint8Array; pages: number }> {
  const { jsPDF } = await import('jspdf');
  await import('svg2pdf.js');
  const [pw, ph] = PAPER[input.paper ?? 'letter'];
  // Coordinates to five decimals (factors below 1 in full): the writer's default of sixteen made every
  // number some twenty characters, a long score's file twice as large.
  const doc = new jsPDF({ orientation: 'portrait', unit: 'pt', format: [pw, ph], floatPrecision: 'smart' });
  doc.setProperties({ title: input.title || 'Tessiro arrangement', creator: 'Tessiro' });
  // Titles, part names and chord texts in any language: the text font is embedded (as the subset used) only when needed.
  const texts = [input.title ?? '', ...(input.partNames ?? []), ...[...svg.querySelectorAll('text')].map((t) => t.textContent ?? '')];
  if (!texts.every(helveticaDraws)) {
    doc.addFileToVFS(`${TEXT_FONT}.ttf`, await textFontData());
    for (const style of ['normal', 'bold', 'italic', 'bolditalic']) doc.addFont(`${TEXT_FONT}.ttf`, TEXT_FONT, style, undefined, 'Identity-H');
  }
  const fontFor = (text: string) => (helveticaDraws(text) ? 'helvetica' : TEXT_FONT);
  const contentWidth = pw - 2 * MARGIN;
  const scale = contentWidth / width;
  let contentStart = MARGIN;
  const sealHeight = seal ? (SEAL.printed * SEAL.height) / SEAL.width : 0;
  const sealTop = ph - 14 - sealHeight;
  const contentEnd = seal ? sealTop - 14 : ph - MARGIN;
  const heading = (): void => {
    if (!input.title) return;
    doc.setFont(fontFor(input.title), 'bold');
    const fit = fitTitle(input.title, contentWidth, (t, size) => doc.getStringUnitWidth(t) * size);
    doc.setFontSize(fit.size);
    doc.text(fit.text, pw / 2, 46, { align: 'center' });
    contentStart = 46 + fit.size;
    // The parts written, under the title.
    if (input.partNames?.length) {
      doc.setFont(fontFor(input.partNames.join(' · ')), 'normal');
      doc.setFontSize(9);
      doc.text(input.partNames.join(' · '), pw / 2, contentStart + 4, { align: 'center' });
      contentStart += 14;
    }
  };
  heading();
  const total = height * scale;
  const pages = paginate(total, breaks.map((b) => b * scale), contentEnd - contentStart, contentEnd - MARGIN);
  // The drawing's top-level elements (its systems) with their boxes in drawing units, to leave out what
  // lies off a page; measured a slice at a time.
  const children = [...svg.children];
  const boxes: ({ top: number; bottom: number } | null)[] = [];
  let until = performance.now() + SLICE_MS;
  const pause = async () => {
    if (performance.now() <= until) return;
    await nextTask();
    until = performance.now() + SLICE_MS;
  };
  for (const c of pages.length > 1 ? children : []) {
    await pause();
    try {
      const b = (c as SVGGraphicsElement).getBBox();
      boxes.push({ top: b.y, bottom: b.y + b.height });
    } catch {
      boxes.push(null);
    }
  }
  for (let i = 0; i < pages.length; i++) {
    if (i > 0) {
      // Each page starts a task of its own: the page answers between them.
      await nextTask();
      until = performance.now() + SLICE_MS;
      doc.addPage([pw, ph], 'portrait');
    }
    const top = i === 0 ? contentStart : MARGIN;
    const capacity = (i === 0 ? contentEnd - contentStart : contentEnd - MARGIN);
    const span = pages[i];
    const from = span.start / scale - 2;
    const to = span.end / scale + 2;
    doc.saveGraphicsState();
    doc.rect(MARGIN, top, contentWidth, Math.min(span.end - span.start, capacity), null);
    doc.clip();
    doc.discardPath();
    // Each top-level element on the page (not wholly above its span or below it) is written a piece at a
    // time, in the drawing at its own size (drawn in slices, it kept room below it): a system of dense bars
    // written at once held the page for a second.
    for (const [k, c] of children.entries()) {
      const b = boxes[k];
      if (b && (b.bottom < from || b.top > to)) continue;
      for (const piece of pieces(c, PIECE_ELEMENTS)) {
        await pause();
        const copy = svg.cloneNode(false) as SVGSVGElement;
        copy.appendChild(piece);
        copy.setAttribute('viewBox', `0 0 ${width} ${height}`);
        copy.setAttribute('width', String(width));
        copy.setAttribute('height', String(height));
        await doc.svg(copy, { x: MARGIN, y: top - span.start, width: contentWidth, height: total });
      }
    }
    doc.restoreGraphicsState();
    if (seal) await doc.svg(seal.cloneNode(true) as Element, { x: (pw - SEAL.printed) / 2, y: sealTop, width: SEAL.printed, height: sealHeight });
    if (pages.length > 1) {
      doc.setFont('helvetica', 'normal');
      doc.setFontSize(8);
      doc.setTextColor(120);
      const label = currentLanguage() === 'en' ? `${i + 1} of ${pages.length}` : `${i + 1} / ${pages.length}`;
      doc.text(label, pw - MARGIN, seal ? sealTop + sealHeight : ph - 20, { align: 'right' });
      doc.setTextColor(0);
    }
  }
  // The writer's text (one byte per character) made bytes a slice at a time: its own conversion is one task.
  const written = doc.output();
  const bytes = new Uint8Array(written.length);
  for (let i = 0; i < written.length; i++) {
    if ((i & 0xffff) === 0) await pause();
    bytes[i] = written.charCodeAt(i);
  }
  return { bytes, pages: pages.length };
}

/** About how many elements the PDF writer is given at a time. */
const PIECE_ELEMENTS = 500;

/**
 * Copies of `el` that hold its content in pieces of about `size` elements at most, in drawing order: each
 * piece is a run of children, or a piece of a child too large on its own, in copies of `el` (and of that
 * child) without their other children. Drawn one after another they draw what `el` draws.
 */
export function pieces(el: Element, size: number): Element[] {
  const weight = (e: Element) => e.getElementsByTagName('*').length + 1;
  if (weight(el) <= size || el.children.length === 0) return [el.cloneNode(true) as Element];
  const out: Element[] = [];
  let shell: Element | null = null;
  let held = 0;
  // The nodes that are not elements (a text's characters) go with the elements around them.
  for (const child of [...el.childNodes]) {
    const w = child instanceof Element ? weight(child) : 0;
    if (child instanceof Element && w > size && child.children.length > 0) {
      shell = null;
      for (const piece of pieces(child, size)) {
        const around = el.cloneNode(false) as Element;
        around.appendChild(piece);
        out.push(around);
      }
      continue;
    }
    if (!shell || (held > 0 && held + w > size)) {
      shell = el.cloneNode(false) as Element;
      out.push(shell);
      held = 0;
    }
    shell.appendChild(child.cloneNode(true));
    held += w;
  }
  return out;
}

/** File base name of an export: letters, marks and digits kept, at most 64 characters, "Tessiro" when empty. */
export function scoreFileBase(name: string): string {
  return partFileName(name, 64, 'Tessiro');
}

/** The sheet-music export the export dialog calls. */
export async function exportSheetMusic(format: string, name: string, excluded: string[], options: { location: string | null; print: boolean; layout?: string }): Promise<void> {
  const { project } = projectStore.getState();
  const prefs = settingsStore.getState();
  const tracks = project.tracks.filter((t) => t.visible !== false && t.notes.length > 0 && !excluded.includes(t.id));
  if (tracks.length === 0) {
    showError(translate('Pick at least one voice to write down.'));
    return;
  }
  const base = scoreFileBase(name);
  const title = [...name.trim()].slice(0, 64).join('') || 'Tessiro';
  const fmt = format === 'musicxml' ? 'musicxml' : 'pdf';
  // The PDF pages one whole drawing, which a song too long for sheet music does not get.
  const bars = scoreBarCount(tracks.map((t) => t.notes), barLength(project.timeSignature));
  if (fmt === 'pdf' && bars > MAX_SCORE_BARS) {
    showError(translate(SCORE_TOO_LONG, [bars, MAX_SCORE_BARS]));
    return;
  }
  const notes = songNoteCount(tracks);
  if (fmt === 'musicxml' && notes > MAX_EXPORTED_NOTES) {
    showError(translate(EXPORT_TOO_DENSE, [notes, MAX_EXPORTED_NOTES]));
    return;
  }
  // Nor one whose tracks over its bars make more bars to write than the library writes.
  const reach = fmt === 'musicxml' ? writtenBarReach(tracks.map((t) => t.notes), barLength(project.timeSignature)) : 0;
  if (tracks.length * reach > MAX_EXPORTED_VOICE_BARS) {
    showError(translate(EXPORT_TOO_LONG, [tracks.length, reach, tracks.length * reach, MAX_EXPORTED_VOICE_BARS]));
    return;
  }
  const melody = tracks.findIndex((t) => t.type === 'melody');
  const imported = importedChordSymbols(project);
  // A long song's chord names are named a slice at a time.
  const chords = imported && imported.length ? imported : prefs.scoreChordNames ? await scoreChordSymbolsInSlices(tracks, project, prefs) : undefined;
  // Nor one denser than sheet music draws.
  const drawn = fmt === 'pdf' ? scoreNoteCount(tracks.map((t) => t.notes), barLength(project.timeSignature), chords?.length ?? 0) : 0;
  if (drawn > MAX_SCORE_NOTES) {
    showError(translate(SCORE_TOO_DENSE, [drawn, MAX_SCORE_NOTES]));
    return;
  }
  let result: ExportResult;
  try {
    result = await exportScore(fmt, {
      voices: tracks.map((t) => t.notes.map((n) => {
        const p: PerformedNote = { pitch: n.pitch, start: n.start, duration: n.duration };
        for (const k of ['articulation', 'dynamic', 'slur', 'hairpin', 'spelling'] as const) if (n[k] !== undefined) p[k] = n[k];
        return p;
      })),
      meter: `${project.timeSignature[0]}/${project.timeSignature[1]}`, tempo: project.tempo, key: deriveNotationKey(project.key, project.scale), title,
      notation: callNotation, quantize: { coarsest: prefs.scoreRhythmGrid, triplets: prefs.scoreTriplets }, paper: prefs.scorePaperSize,
      harmony: plannedHarmony(project.tracks), pickup: project.pickupBeats ?? 0, melody, chords,
      parts: fmt === 'musicxml' && options.layout === 'parts' ? scoreExportParts(tracks, prefs.exportTrackNameLanguage) : undefined,
      partNames: tracks.map((t) => relabelPartName(t.name.trim() || (t.type === 'melody' ? 'Melody' : 'Part'), prefs.exportTrackNameLanguage)),
    });
  } catch (error) {
    console.error('[score] the sheet music could not be made:', error);
    showError(FAILED());
    return;
  }
  const fileName = `${base}.${result.extension}`;
  if (isPluginWebView()) {
    // Inside a plug-in the file prints, or leaves through the plug-in's save dialog.
    if (options.print && fmt === 'pdf') {
      if (await pluginPrint(fileName, result.bytes).catch(() => false)) showStatus(translate('Sent to print'));
    } else {
      const saved = await pluginSaveFile(fileName, result.bytes).catch((): PluginSave => ({ saved: false }));
      if (saved.saved) showStatus(translate('Exported sheet music ({0}): {1}', [fmt === 'pdf' ? 'PDF' : 'MusicXML', base]));
      else if (saved.error) showError(saved.error);
    }
    return;
  }
  let written: string;
  let writtenBase: string;
  try {
    const [first] = await writeFilesToFolder([{ name: fileName, bytes: result.bytes }], options.location ?? prefs.defaultExportLocation);
    if (!first) return;
    if (!first.success) {
      showError(first.error || FAILED());
      return;
    }
    written = first.path;
    writtenBase = first.stem;
  } catch (error) {
    console.error('[score] the sheet music could not be written:', error);
    showError(FAILED());
    return;
  }
  if (options.print && fmt === 'pdf') return printWrittenScore(written);
  showStatus(exportedSheetMusicText(fmt, writtenBase, tracks.length, result.warnings.length, baseName(parentFolder(written))));
}

/**
 * Print's last step: the written PDF opened with the system, ready to print. Where nothing opened it,
 * the error names the file and its folder (the file is there all the same, to print from there).
 */
export async function printWrittenScore(written: string): Promise<void> {
  try {
    await openWithSystem(written);
  } catch (error) {
    console.error('[score] the written PDF could not be opened to print:', error);
    showError(translate(PRINT_NOT_OPENED, [baseName(written), parentFolder(written)]));
    return;
  }
  showStatus(translate('Sent to print'));
}

/** The status line after writing sheet music: format and file, voices, inexact notes, folder. */
export function exportedSheetMusicText(fmt: 'pdf' | 'musicxml', base: string, count: number, inexact: number, folder: string): string {
  let text = `${translate('Exported sheet music ({0}): {1}', [fmt === 'pdf' ? 'PDF' : 'MusicXML', base])} · ${count === 1 ? translate('1 voice') : translate('{0} voices', [count])}`;
  if (inexact > 0) text += ` · ${inexact === 1 ? translate('1 note not written exactly') : translate('{0} notes not written exactly', [inexact])}`;
  if (folder) text += translate(' · in {0}', [folder]);
  return text;
}
