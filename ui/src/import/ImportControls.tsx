// Where melody files come in: the header's Import button, a drop anywhere on
// the window, the questions an import may ask, and how its outcome is shown.
import { memo, useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { createStore } from 'zustand/vanilla';
import { useStore } from 'zustand';
import { isPluginWebView, listenForPluginDrops, readDragPasteboard } from '../bridge/pluginBridge';
import { useTooltip } from '../help/helpSwitches';
import { useHelpOpener } from '../help/openHelpArticle';
import { ContextHelpMarker } from '../help/TooltipLayer';
import { translate } from '../i18n';
import { transportControls } from '../playback/transportState';
import { isProjectFileName, openProject } from '../project/projectFiles';
import { emitAppEvent } from '../shell/appEvents';
import { ModalDialog } from '../shell/ModalDialog';
import { NoticeBanner } from '../shell/NoticeBanner';
import { dismissError, noticeStore, quotedInNotice, readingTimeMs, showError, showStatus } from '../shell/notices';
import { settingsStore } from '../stores/settingsStore';
import { importFile, type ImportInput, type PartChoice, type TrackChoice } from './importFile';

const DEFAULT_ERROR = "Couldn't import: that file couldn't be read as MIDI. Try exporting it again from your DAW.";
const ACCEPT = '.mid,.midi,.json,.musicxml,.xml,.mxl';
const IMPORTABLE = /\.(mid|midi|json|musicxml|xml|mxl)$/i;

interface Questions {
  replace: { fileName: string; fromTessiro: boolean; answer: (yes: boolean) => void } | null;
  track: (TrackChoice & { answer: (index: number | null) => void }) | null;
  part: (PartChoice & { answer: (index: number | null) => void }) | null;
  report: { title: string; text: string; lostNotes: boolean; id: number } | null;
}

export const importStore = createStore<Questions>()(() => ({ replace: null, track: null, part: null, report: null }));

/** Asked only for files from this program or while the setting says so; a newer question answers the open one with no. */
function confirmReplace(q: { fileName: string; fromTessiro: boolean }): Promise<boolean> {
  if (!q.fromTessiro && !settingsStore.getState().askBeforeReplacingNotes) return Promise.resolve(true);
  importStore.getState().replace?.answer(false);
  return new Promise((resolve) => importStore.setState({
    replace: { ...q, answer: (yes) => { importStore.setState({ replace: null }); resolve(yes); } },
  }));
}

function chooseMidiTrack(choice: TrackChoice): Promise<number | null> {
  importStore.getState().track?.answer(null);
  return new Promise((resolve) => importStore.setState({
    track: { ...choice, answer: (index) => { importStore.setState({ track: null }); resolve(index); } },
  }));
}

function chooseMelodyPart(choice: PartChoice): Promise<number | null> {
  importStore.getState().part?.answer(null);
  return new Promise((resolve) => importStore.setState({
    part: { ...choice, answer: (index) => { importStore.setState({ part: null }); resolve(index); } },
  }));
}

let reports = 0;

/** Runs an import and shows its outcome: the status line, a report banner, or the error. */
export async function runImport(file: ImportInput, fromButton: boolean): Promise<void> {
  if (fromButton) emitAppEvent({ type: 'song.opening' });
  try {
    const result = await importFile(file, { confirmReplace, chooseMidiTrack, chooseMelodyPart });
    if (!result.success) {
      if (result.cancelled) return;
      importStore.setState({ report: null });
      showError(result.error || translate(DEFAULT_ERROR));
      return;
    }
    transportControls.stop();
    transportControls.seek(0);
    const title = translate('Imported: {0} ({1} BPM, {2}/{3})', [quotedInNotice(result.name), result.tempo, result.meter[0], result.meter[1]]);
    showStatus(title);
    dismissError();
    importStore.setState({ report: result.warning ? { title, text: result.warning, lostNotes: result.warningLosesNotes ?? true, id: ++reports } : null });
  } catch (error) {
    console.error('Import failed', error);
    showError(error instanceof Error && error.message ? error.message : translate(DEFAULT_ERROR));
  }
}

async function fileOf(f: File): Promise<ImportInput> {
  return { name: f.name, size: f.size, bytes: new Uint8Array(await f.arrayBuffer()) };
}

/** What the empty grid and the menu use to open the import picker. */
export const importPicker = { open: () => {} };

export function ImportButton() {
  const input = useRef<HTMLInputElement>(null);
  const tip = useTooltip(translate('Import a MIDI file to use as melody, or a MusicXML score (or drag and drop)'));
  const help = useHelpOpener();
  useEffect(() => {
    importPicker.open = () => input.current?.click();
    return () => {
      importPicker.open = () => {};
    };
  }, []);
  return (
    <>
      <button type="button" className="header-button" data-testid="import-button" onClick={() => input.current?.click()} {...tip}>{translate('Import')}</button>
      <ContextHelpMarker article="import-midi-basics" label={translate('Learn about Import')} onOpen={help} />
      <input ref={input} type="file" hidden accept={ACCEPT} aria-label={translate('file input')} data-testid="import-file-input"
        onChange={(e) => {
          const f = e.currentTarget.files?.[0];
          // Cleared so that the same file can be chosen again.
          e.currentTarget.value = '';
          if (f) void fileOf(f).then((file) => runImport(file, true));
        }} />
    </>
  );
}

/** The whole window takes dropped files: projects open, melody files import (and, in a plug-in, what the plug-in hands over). */
export function DropZone({ children }: { children: ReactNode }) {
  const [over, setOver] = useState(false);
  const depth = useRef(0);
  useEffect(() => {
    if (!isPluginWebView()) return undefined;
    // The plug-in's own drop handling and the host's drags of MIDI.
    return listenForPluginDrops({
      onFile: (f) => {
        setOver(false);
        void fileOf(f).then((file) => runImport(file, false));
      },
      onError: (text) => {
        setOver(false);
        showError(text);
      },
      onDragOver: (hovering) => setOver(hovering),
    });
  }, []);
  useEffect(() => {
    const stop = (e: DragEvent) => e.preventDefault();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        depth.current = 0;
        setOver(false);
      }
    };
    window.addEventListener('dragover', stop);
    window.addEventListener('drop', stop);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('dragover', stop);
      window.removeEventListener('drop', stop);
      window.removeEventListener('keydown', onKey);
    };
  }, []);
  const hasFiles = (e: React.DragEvent) => [...(e.dataTransfer?.types ?? [])].includes('Files');
  return (
    <div className="drop-zone" data-testid="midi-drop-zone"
      onDragEnter={(e) => {
        if (!hasFiles(e)) return;
        depth.current++;
        if (depth.current === 1) setOver(true);
      }}
      onDragLeave={(e) => {
        if (!hasFiles(e)) return;
        depth.current = Math.max(0, depth.current - 1);
        if (depth.current === 0) setOver(false);
      }}
      onDragOver={(e) => {
        e.preventDefault();
        if (e.dataTransfer) e.dataTransfer.dropEffect = hasFiles(e) ? 'copy' : 'none';
        if (isPluginWebView()) void readDragPasteboard(false);
      }}
      onDrop={(e) => {
        e.preventDefault();
        depth.current = 0;
        setOver(false);
        const files = [...(e.dataTransfer?.files ?? [])];
        const fromItems = [...(e.dataTransfer?.items ?? [])].map((i) => i.getAsFile()).filter((f): f is File => !!f);
        const project = files.find((f) => isProjectFileName(f.name));
        if (project) {
          void openProject({ dropped: project });
          return;
        }
        const melody = files.find((f) => IMPORTABLE.test(f.name)) ?? fromItems.find((f) => IMPORTABLE.test(f.name));
        const notImportable = () =>
          showError(translate("That isn't a MIDI file, a MusicXML score or a Tessiro project. Drop a .mid, .musicxml, .mxl or .tsr file."));
        if (melody) {
          void fileOf(melody).then((file) => runImport(file, false));
          return;
        }
        if (!isPluginWebView()) {
          notImportable();
          return;
        }
        // A drop from the host that carried no readable file: what the plug-in read from the drag.
        void readDragPasteboard(true).then((pasted) => {
          if (!pasted) notImportable();
          else void fileOf(pasted).then((file) => runImport(file, false));
        });
      }}>
      {children}
      {over && (
        <div className="drop-overlay" data-testid="midi-drop-overlay">
          <strong>{translate('Drop MIDI or MusicXML to Import')}</strong>
          <span>{translate('Release to import your melody (.mid, .midi) or a score (.musicxml, .mxl)')}</span>
          <span>{translate('MIDI: one melody line. MusicXML: every part')}</span>
        </div>
      )}
    </div>
  );
}

const GENERIC_NAMES = new Set(['Imported MIDI.mid', 'Imported score.musicxml']);

function ReplaceDialog() {
  const q = useStore(importStore, (s) => s.replace);
  const replace = useRef<HTMLButtonElement>(null);
  const [dontAsk, setDontAsk] = useState(false);
  useEffect(() => setDontAsk(false), [q]);
  const name = q && !GENERIC_NAMES.has(q.fileName) ? <b>{q.fileName}</b> : translate('this file');
  const [before, after] = (q?.fromTessiro
    ? translate('{0} is a part that came out of Tessiro. Dropping it here would replace the whole arrangement on the grid with just that part.')
    : translate('Opening {0} will replace everything on the grid with the notes in that file.')).split('{0}');
  return (
    <ModalDialog open={q !== null} onClose={() => q?.answer(false)} ariaLabelledBy="replace-notes-title" showClose={false} testId="replace-notes-dialog"
      overlayTestId="replace-notes-overlay" initialFocus={replace} maxWidth={400} zIndex={70}>
      <h2 id="replace-notes-title" data-testid="replace-notes-title">{translate('Replace the notes on the grid?')}</h2>
      <p data-testid="replace-notes-body">{before}{name}{after}</p>
      {q && !q.fromTessiro && (
        <label><input type="checkbox" data-testid="replace-notes-dont-ask" checked={dontAsk} onChange={(e) => setDontAsk(e.currentTarget.checked)} /> {translate("Don't ask again")}</label>
      )}
      <div className="dialog-buttons">
        <button type="button" data-testid="replace-notes-cancel" onClick={() => q?.answer(false)}>{translate('Cancel')}</button>
        <button type="button" ref={replace} data-testid="replace-notes-replace" onClick={() => {
          if (dontAsk) settingsStore.setState({ askBeforeReplacingNotes: false });
          q?.answer(true);
        }}>{translate('Replace')}</button>
      </div>
    </ModalDialog>
  );
}

/** Rows of the track list laid out at a time: a file may offer a thousand tracks, and the page answers between the slices. */
const ROWS_AT_A_TIME = 100;

type TrackRowProps = { track: TrackChoice['tracks'][number]; recommended: boolean; checked: boolean; onPick: (index: number) => void };

const TrackRow = memo(function TrackRow({ track: t, recommended, checked, onPick }: TrackRowProps) {
  return (
    <label className={`midi-track-row${t.choosable ? '' : ' midi-track-row--refused'}`}>
      <input type="radio" name="midi-track" data-testid={`midi-track-${t.index}`} disabled={!t.choosable} checked={checked} onChange={() => onPick(t.index)} />
      <span className="midi-track-row__name">{t.name}</span>
      {recommended && <span className="midi-track-row__badge">{translate('Recommended')}</span>}
      <span className="midi-track-row__summary">{t.summary}</span>
      {t.warning && <span className="midi-track-row__warning">{t.warning}</span>}
    </label>
  );
});

function TrackDialog() {
  const q = useStore(importStore, (s) => s.track);
  // The pick and the rows shown belong to the question they were made for; a new question starts at its recommended track.
  const [picked, setPicked] = useState<{ question: typeof q; index: number | null }>({ question: null, index: null });
  const [shown, setShown] = useState<{ question: typeof q; rows: number }>({ question: null, rows: 0 });
  const chosen = picked.question === q ? picked.index : q?.recommendedIndex ?? null;
  const rows = shown.question === q ? shown.rows : ROWS_AT_A_TIME;
  const onPick = useCallback((index: number) => setPicked({ question: importStore.getState().track, index }), []);
  useEffect(() => {
    if (!q || rows >= q.tracks.length) return undefined;
    const next = setTimeout(() => setShown({ question: q, rows: rows + ROWS_AT_A_TIME }));
    return () => clearTimeout(next);
  }, [q, rows]);
  const pick = q?.tracks.find((t) => t.index === chosen && t.choosable);
  return (
    <ModalDialog open={q !== null} onClose={() => q?.answer(null)} ariaLabelledBy="midi-track-title" showClose={false} testId="midi-track-dialog"
      overlayTestId="midi-track-overlay" maxWidth={460} zIndex={70}>
      <h2 id="midi-track-title">{translate('Choose the melody track')}</h2>
      <p><b>{q?.fileName}</b> {translate('has ')}{q?.tracks.length} {translate('tracks with notes. Tessiro harmonizes one melody line.')}</p>
      <div role="radiogroup" className="midi-track-list">
        {q?.tracks.slice(0, rows).map((t) => (
          <TrackRow key={t.index} track={t} recommended={t.index === q.recommendedIndex} checked={chosen === t.index} onPick={onPick} />
        ))}
      </div>
      <div className="dialog-buttons">
        <button type="button" data-testid="midi-track-cancel" onClick={() => q?.answer(null)}>{translate('Cancel')}</button>
        <button type="button" data-testid="midi-track-import" disabled={!pick} onClick={() => pick && q?.answer(pick.index)}>
          {pick ? translate('Import "{0}"', [pick.name]) : translate('Import')}
        </button>
      </div>
    </ModalDialog>
  );
}

function MelodyPartDialog() {
  const q = useStore(importStore, (s) => s.part);
  const [chosen, setChosen] = useState(0);
  const importButton = useRef<HTMLButtonElement>(null);
  useEffect(() => setChosen(0), [q]);
  return (
    <ModalDialog open={q !== null} onClose={() => q?.answer(null)} ariaLabelledBy="melody-part-title" showClose={false} testId="melody-part-dialog"
      overlayTestId="melody-part-overlay" initialFocus={importButton} maxWidth={420} zIndex={70}>
      <h2 id="melody-part-title">{translate('Which part is the melody?')}</h2>
      <p><b>{q?.fileName}</b> {translate('has ')}{q?.parts.length} {translate('parts. Tessiro harmonizes the melody; the other parts come in as harmony parts.')}</p>
      <div role="radiogroup" className="midi-track-list">
        {q?.parts.map((p, i) => (
          <label key={i} className="midi-track-row">
            <input type="radio" name="melody-part" data-testid={`melody-part-${i}`} checked={chosen === i} onChange={() => setChosen(i)} />
            <span className="midi-track-row__name">{p.name}</span>
            <span className="midi-track-row__summary">{p.notes === 1 ? translate('1 note') : translate('{0} notes', [p.notes])}</span>
          </label>
        ))}
      </div>
      <div className="dialog-buttons">
        <button type="button" data-testid="melody-part-cancel" onClick={() => q?.answer(null)}>{translate('Cancel')}</button>
        <button type="button" ref={importButton} data-testid="melody-part-import" onClick={() => q?.answer(chosen)}>{translate('Import')}</button>
      </div>
    </ModalDialog>
  );
}

function ImportReport() {
  const report = useStore(importStore, (s) => s.report);
  const status = useStore(noticeStore, (s) => s.status);
  useEffect(() => {
    // The status line gives way to the report that carries the same title.
    if (report && status?.message === report.title) noticeStore.setState({ status: null });
  }, [report, status]);
  if (!report) return null;
  const close = () => importStore.setState({ report: null });
  return (
    <NoticeBanner key={report.id} kind={report.lostNotes ? 'loss' : 'info'} title={report.title} body={report.text} closeLabel={translate('Dismiss import report')}
      dwellMs={report.lostNotes ? undefined : readingTimeMs(report.title, report.text)} onClose={close} testId="import-report" />
  );
}

export function ImportNotices() {
  return <ImportReport />;
}

export function ImportDialogs() {
  return (
    <>
      <ReplaceDialog />
      <TrackDialog />
      <MelodyPartDialog />
    </>
  );
}
