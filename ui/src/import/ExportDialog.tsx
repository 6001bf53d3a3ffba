// The export dialog: a name, a folder, MIDI or sheet music and their
// options; the MIDI branch writes its files straight into the folder.
import { useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { invoke, isDesktopShell } from '../bridge/desktop';
import { isPluginWebView, pluginSaveFile } from '../bridge/pluginBridge';
import { pluginExportFolder } from '../bridge/pluginState';
import { baseName, canPickFolder, parentFolder, pickFolder, writeFilesToFolder, type FolderFile } from '../bridge/fileAccess';
import { translate, type Text } from '../i18n';
import { audibleTracks } from '../playback/arrangement';
import { requestPerformance } from '../notation/notationBridge';
import type { Project, Track } from '../project/model';
import { projectStore } from '../project/projectStore';
import { displayName } from '../roll/trackRules';
import { emitAppEvent } from '../shell/appEvents';
import { ModalDialog } from '../shell/ModalDialog';
import { showError, showStatus } from '../shell/notices';
import { settingsStore } from '../stores/settingsStore';
import { ScoreExportOptions } from '../score/ScoreExportOptions';
import { hostCapabilities } from '../shell/hostCapabilities';
import { tooltipProps, useTooltipsEnabled } from '../help/helpSwitches';
import { useHelpOpener } from '../help/openHelpArticle';
import { ContextHelpMarker } from '../help/TooltipLayer';
import { oneTrackFile, partFileName, perPartFiles, separateTrackFile, writeFailureMessage } from './midiWrite';

export type ExportMode = 'separate-tracks' | 'combined' | 'separate-files';

const tr = (k: Text) => translate(k);

/** The question asked when muted or unsoloed parts with notes would be left out, or null when none would. */
export function leftOutQuestion(tracks: readonly Track[]): string | null {
  const audible = new Set(audibleTracks(tracks).map((t) => t.id));
  const left = tracks.filter((t) => t.notes.length > 0 && !audible.has(t.id));
  if (left.length === 0) return null;
  const names = left.map((t) => displayName(t, tr)).join(tr(', '));
  const one = left.length === 1;
  if (tracks.some((t) => t.solo)) {
    const lead = translate('Soloing is on, so only the soloed voice will be exported. These will be left out: {0}.', [names]);
    return one ? translate('{0} The file will match what you hear. To include it, cancel and turn solo off first.', [lead])
      : translate('{0} The file will match what you hear. To include them, cancel and turn solo off first.', [lead]);
  }
  const lead = translate('{0} muted and will be left out: {1}.', [one ? translate('This voice is') : translate('These voices are'), names]);
  return one ? translate('{0} The file will match what you hear. To include it, cancel and turn the mute off first.', [lead])
    : translate('{0} The file will match what you hear. To include them, cancel and turn the mute off first.', [lead]);
}

async function askToExport(question: string): Promise<boolean> {
  if (!isDesktopShell()) return window.confirm(question);
  try {
    return (await invoke<boolean>('plugin:dialog|ask', {
      message: question, title: translate('Some voices will not be exported'), kind: 'warning',
      yesButtonLabel: translate('Export anyway'), noButtonLabel: translate('Cancel'),
    })) === true;
  } catch {
    return false;
  }
}

/** The files an export writes, by mode; each name starts with the base, which a taken name numbers. */
export function exportFiles(project: Project, mode: ExportMode, base: string, options: { setInstruments: boolean; trackNames: 'english' | 'app' }): FolderFile[] {
  if (mode === 'combined') return [{ name: `${base}.mid`, bytes: oneTrackFile(project), stem: base }];
  if (mode === 'separate-files') return perPartFiles(project, base, options).map((f) => ({ name: f.fileName, bytes: f.data, stem: base }));
  return [{ name: `${base}.mid`, bytes: separateTrackFile(project, project.tracks, options), stem: base }];
}

const DESCRIPTIONS: Record<ExportMode, Text> = { 'separate-tracks': 'separate tracks', combined: 'one track', 'separate-files': 'separate files' };

/** Exports the audible parts as MIDI files into the folder; false when the files could not be made or written. */
export async function exportMidi(mode: ExportMode, name: string, folder: string | null): Promise<boolean> {
  const base = partFileName(name, 64, 'Tessiro');
  const { project } = projectStore.getState();
  const question = leftOutQuestion(project.tracks);
  if (question && !(await askToExport(question))) return true;
  const prefs = settingsStore.getState();
  await requestPerformance(project.tracks);
  const audible = new Set(audibleTracks(project.tracks).map((t) => t.id));
  const tracks = project.tracks.filter((t) => audible.has(t.id) && (!prefs.exportHarmonyOnly || t.type === 'harmony'));
  let files: FolderFile[];
  try {
    files = exportFiles({ ...project, tracks }, mode, base, { setInstruments: prefs.exportSetInstruments, trackNames: prefs.exportTrackNameLanguage });
  } catch (error) {
    console.error('MIDI export failed while building the file', error);
    showError(writeFailureMessage(error, 'export'));
    return false;
  }
  const description = prefs.exportHarmonyOnly ? translate('harmony only, {0}', [translate(DESCRIPTIONS[mode])]) : translate(DESCRIPTIONS[mode]);
  const count = files.length;
  // The status names the files by the base they were written under.
  const status = (written: string) => count === 1 ? translate('Exported {0}: {1} · 1 file', [description, written])
    : translate('Exported {0}: {1} · {2} files', [description, written, count]);
  if (isPluginWebView()) {
    // One save dialog of the plug-in for each file; a place that took nothing ends the export with why.
    let saved = 0;
    for (const f of files) {
      const result = await pluginSaveFile(f.name, f.bytes);
      if (result.saved) saved++;
      else if (result.error) {
        showError(result.error);
        return false;
      }
    }
    if (saved > 0) showStatus(status(base));
    return true;
  }
  if (!isDesktopShell()) {
    for (const f of files) {
      const url = URL.createObjectURL(new Blob([f.bytes as unknown as BlobPart], { type: 'audio/midi' }));
      const a = document.createElement('a');
      a.href = url;
      a.download = f.name;
      a.click();
      setTimeout(() => URL.revokeObjectURL(url), 1000);
    }
    showStatus(status(base));
    return true;
  }
  const results = await writeFilesToFolder(files, folder ?? prefs.defaultExportLocation);
  const failed = results.filter((r) => !r.success);
  if (failed.length > 0) {
    const one = failed.length === 1 && !failed[0].success ? failed[0].error : '';
    showError(one || translate("Tessiro couldn't export {0} files. Pick another location and export again.", [failed.length]));
    return false;
  }
  const first = results[0];
  const written = first?.success ? status(first.stem) : status(base);
  const where = first?.success ? baseName(parentFolder(first.path)) : '';
  showStatus(where ? `${written}${translate(' · in {0}', [where])}` : written);
  return true;
}

/** Sheet music leaves through the score's own export, loaded when first used. */
export async function exportSheetMusic(format: string, name: string, excluded: string[], options: { location: string | null; print: boolean; layout?: string }): Promise<void> {
  const score = await import('../score/exportScore');
  await score.exportSheetMusic(format, name, excluded, options);
}

let exportName = 'Tessiro';
/** The folder picked with Browse…, kept for the next export while the program runs; null: the default location. */
let pickedFolder: string | null = null;

export function ExportDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const prefs = useStore(settingsStore);
  const tracks = useStore(projectStore, (s) => s.project.tracks);
  const [name, setName] = useState(exportName);
  const [folder, setFolder] = useState<string | null>(pickedFolder ?? prefs.defaultExportLocation);
  const [picked, setPicked] = useState(pickedFolder !== null);
  const [kindChosen, setKindChosen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [excluded, setExcluded] = useState<string[]>([]);
  const input = useRef<HTMLInputElement>(null);
  const tips = useTooltipsEnabled();
  const help = useHelpOpener();
  const voices = tracks.filter((t) => t.visible !== false && t.notes.length > 0);
  const scorePossible = voices.length > 0;
  const kind = scorePossible ? (kindChosen ? prefs.exportKind : null) : 'midi';
  const mode = (['separate-tracks', 'combined', 'separate-files'].includes(prefs.exportMode) ? prefs.exportMode : 'separate-tracks') as ExportMode;
  useEffect(() => {
    if (!open) return;
    setKindChosen(false);
    setFolder(pickedFolder ?? settingsStore.getState().defaultExportLocation);
    setPicked(pickedFolder !== null);
    requestAnimationFrame(() => input.current?.select());
  }, [open]);
  const close = () => {
    setExcluded([]);
    onClose();
  };
  // Cancel, Escape or a click outside the dialog: the location goes back to the default.
  const dismiss = () => {
    pickedFolder = null;
    close();
  };
  const scoreExcluded = excluded.filter((id) => voices.some((v) => v.id === id));
  const noVoices = kind === 'score' && voices.every((v) => scoreExcluded.includes(v.id));
  const submit = async (print = false) => {
    if (!name.trim() || !kind || noVoices) return;
    setError(null);
    try {
      if (kind === 'score') await exportSheetMusic(prefs.exportScoreFormat, name, scoreExcluded, { location: folder, print, layout: prefs.exportScoreLayout });
      else if (!(await exportMidi(mode, name, folder))) {
        close();
        return;
      }
      emitAppEvent({ type: 'export.completed' });
      close();
    } catch (e) {
      console.error('Export failed', e);
      setError(writeFailureMessage(e, 'export'));
    }
  };
  const choose = (partial: Partial<typeof prefs>) => settingsStore.setState(partial);
  const option = (value: ExportMode, title: Text, line: Text, tip: Text) => (
    <button type="button" key={value} className={`export-option${mode === value ? ' export-option--on' : ''}`} aria-pressed={mode === value}
      data-testid={`export-option-${value}`} onClick={() => choose({ exportMode: value })} {...tooltipProps(tips, translate(tip))}>
      <strong>{translate(title)}</strong><span>{translate(line)}</span>
    </button>
  );
  const title = kind === 'score' ? translate('Export Sheet Music') : kind === 'midi' ? translate('Export MIDI') : translate('Export');
  // Inside a plug-in each file leaves through the plug-in's save dialog, which starts in the folder it names.
  const plugin = isPluginWebView();
  const location = plugin ? pluginExportFolder() ?? translate('Documents/Tessiro') : folder ?? translate('Downloads folder');
  return (
    <ModalDialog open={open} onClose={dismiss} ariaLabelledBy="export-dialog-title" showClose={false} testId="export-dialog" overlayTestId="export-overlay"
      maxWidth="min(560px, calc(100vw - 48px))" maxHeight="min(calc(100vh - 32px), 640px)" zIndex={75} initialFocus={input}>
      <form onSubmit={(e) => { e.preventDefault(); void submit(); }}>
        <h2 id="export-dialog-title">{title}</h2>
        <label className="export-row"><span>{translate('Name')}</span>
          <input ref={input} data-testid="export-name-input" aria-label={translate('Export name')} placeholder="Tessiro" value={name}
            onChange={(e) => { exportName = e.currentTarget.value; setName(exportName); }} />
        </label>
        <div className="export-row"><span>{translate('Location')}</span>
          <span data-testid="export-location-display" data-chosen={picked ? 'true' : undefined}>{location}</span>
          {plugin ? (
            <span className="export-browse-hint" data-testid="export-browse-hint"
              {...tooltipProps(tips, translate('Tessiro asks where to save each file when you export, starting in this folder'))}>{translate('Auto')}</span>
          ) : canPickFolder() ? (
            <button type="button" data-testid="export-browse-button" onClick={async () => {
              const chosen = await pickFolder(folder);
              if (chosen) {
                pickedFolder = chosen;
                setFolder(chosen);
                setPicked(true);
              }
            }}>{translate('Browse...')}</button>
          ) : (
            <span className="export-browse-hint" data-testid="export-browse-hint"
              {...tooltipProps(tips, translate('Your browser will prompt you to choose a location when you export'))}>{translate('Auto')}</span>
          )}
        </div>
        {scorePossible && (
          <div className="export-row"><span>{translate('Export as')}</span>
            {(['midi', 'score'] as const).map((k) => (
              <button type="button" key={k} data-testid={`export-kind-${k}`} aria-pressed={kind === k} className={`export-option${kind === k ? ' export-option--on' : ''}`}
                onClick={() => { choose({ exportKind: k }); setKindChosen(true); }}
                {...tooltipProps(tips, k === 'midi' ? translate('A MIDI file you can open in a DAW') : translate('The arrangement written out as notation'))}>
                <strong>{k === 'midi' ? 'MIDI' : translate('Sheet music')}</strong><span>{k === 'midi' ? translate('For a DAW') : translate('To read or print')}</span>
              </button>
            ))}
          </div>
        )}
        {kind === 'midi' && (
          <div data-testid="export-midi-options">
            <div className="export-row"><span>{translate('Format')}</span>
              {option('separate-tracks', 'Separate tracks', '1 file, a track each', 'One file. Each voice on its own named track, ready to arrange. The same thing dragging gives you.')}
              {option('combined', 'One track', '1 file, merged', 'One file with everything merged into a single track')}
              {option('separate-files', 'Separate files', 'One per voice', 'One file per voice, saved side by side')}
              <ContextHelpMarker article="export-midi-basics" look="link" label={translate('Learn about Export MIDI')} onOpen={help} />
            </div>
            <div className="export-row"><span>{translate('Include')}</span>
              <label><input type="checkbox" data-testid="export-harmony-only" checked={prefs.exportHarmonyOnly} onChange={(e) => choose({ exportHarmonyOnly: e.currentTarget.checked })} /> {translate('Harmony only, leave the melody out')}</label>
              <label {...tooltipProps(tips, mode === 'combined' ? translate('One track holds every part, so there is no single instrument to set')
                : translate("Your DAW opens each track on that part's sound. Leave it off to keep the instruments already on your tracks"))}>
                <input type="checkbox" data-testid="export-set-instruments" disabled={mode === 'combined'} checked={mode !== 'combined' && prefs.exportSetInstruments}
                  onChange={(e) => choose({ exportSetInstruments: e.currentTarget.checked })} /> {translate('Set each part’s instrument in saved MIDI files')}</label>
            </div>
          </div>
        )}
        {kind === 'score' && (
          <ScoreExportOptions voices={voices} choices={{ format: prefs.exportScoreFormat, layout: prefs.exportScoreLayout, excluded: scoreExcluded }}
            onFormat={(f) => choose({ exportScoreFormat: f })} onLayout={(l) => choose({ exportScoreLayout: l })} onExcluded={setExcluded} />
        )}
        {error && <p role="alert" data-testid="export-error">{error}</p>}
        <div className="dialog-buttons" data-testid="export-footer">
          <button type="button" data-testid="export-cancel" onClick={dismiss}>{translate('Cancel')}</button>
          {kind === 'score' && prefs.exportScoreFormat !== 'musicxml' && hostCapabilities.opensExportedFiles && (
            <button type="button" data-testid="export-print" {...tooltipProps(tips, translate('Save the PDF, then open it ready to print'))} disabled={!name.trim() || noVoices}
              onClick={() => void submit(true)}>{translate('Print')}</button>
          )}
          <button type="submit" data-testid="export-confirm" disabled={!name.trim() || !kind || noVoices}>{translate('Export')}</button>
        </div>
      </form>
    </ModalDialog>
  );
}
