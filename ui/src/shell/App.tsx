// The main window: header, notices, editor area and sidebar, with the
// page-wide behaviours, the tooltip layer and the dialogs mounted once.
import { rowGrowth } from './rowGrowth';
import { MotionConfig } from 'framer-motion';
import { Suspense, lazy, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { AnimatePresence, motion } from 'framer-motion';
import { useStore } from 'zustand';
import { isDesktopShell, listen } from '../bridge/desktop';
import { isPluginWebView } from '../bridge/juce';
import { flushPluginState, installPluginStateSync, startedWithUnreadableSong } from '../bridge/pluginState';
import { hostTransportStore, installPluginHost, playWithHost } from '../playback/pluginHost';
import { afterCrashNotice, installDocumentState, installLeaveGuard, openAtLaunch, openFilesFromShell, type LaunchOutcome } from '../project/projectFiles';
import { AutosaveIndicator, RestoreToasts } from '../project/RestoreToasts';
import { autosaveStore, clearSaveError, hasSessionSnapshot, installAutosave, installSessionSnapshot, readSessionSnapshot } from '../project/autosave';
import { launchStore, restoreAtLaunch } from '../project/restore';
import { SaveChangesDialog } from '../project/SaveChangesDialog';
import { QuitConfirmDialog } from '../project/QuitConfirmDialog';
import { installQuitGuard } from '../project/quit';
import { markCleanNow } from '../project/savedWork';
import { isMac } from '../bridge/platform';
import {
  readContextualHelpEnabled, setContextualHelpEnabled, setTooltipsEnabled, toggleContextualHelp, toggleTooltips,
  useContextualHelpEnabled, useTooltip, useTooltipsEnabled,
} from '../help/helpSwitches';
import { ContextHelpMarker, TooltipLayer } from '../help/TooltipLayer';
import { localizeNativeMenu, translate } from '../i18n';
import { projectStore, setBeyondSongHandler } from '../project/projectStore';
import { SettingsDialog } from '../settings/SettingsDialog';
import { settingsStore } from '../stores/settingsStore';
import { useGlobalBehaviours } from './globalBehaviours';
import { Lockup } from './Lockup';
import { NoticeBanner } from './NoticeBanner';
import { installNoticePlacement } from './noticePlace';
import { dismissActionNotice, dismissError, dismissGenerateHint, dismissMissingRecent, dismissTakeNotice, noticeStore, readingTimeMs, soundsLoadingStore, splitErrorTitle, watchTracksForActionNotices } from './notices';
import { clearAll, clearHarmony, hasHarmonyNotes } from '../project/documentCommands';
import { useHelpOpener } from '../help/openHelpArticle';
import { HistoryButtons } from '../history/HistoryButtons';
import { callNotation, keepPerformanceCurrent, registerPerformanceService } from '../notation/notationBridge';
import { attachProjectHistory } from '../history/projectHistory';
import { currentGenerationSignature, generateHarmony, generateStore, watchLiveRegeneration, watchPlacementNotice } from '../harmony/generate';
import { transportStore } from '../playback/transportState';
import { installAudioContextKeeper } from '../playback/players';
import { generationStatusStore } from '../stores/otherStores';
import { installShortcuts, provideCommandHandlers } from './commands';
import { printScore, setFollowMode, testSound } from './appCommands';
import { FileMenu } from './FileMenu';
import { MidiDragHandle } from '../import/MidiDrag';
import { ExportDialog } from '../import/ExportDialog';
import { BodyListeners } from './ModalDialog';
import { VersionsButton, VersionsMenu } from '../harmony/VersionsMenu';
import { stepVersion } from '../harmony/versions';
import { emitAppEvent } from './appEvents';
import { DropZone, ImportButton, ImportDialogs, ImportNotices, importPicker } from '../import/ImportControls';
import { installMenuSync, viewStateStore } from './menuSync';
import { hostCapabilities } from './hostCapabilities';
import { HarmonyPanel } from '../sidebar/HarmonyPanel';
import { DiceButton } from '../sidebar/DiceButton';
import { TransportBar, playerRef } from '../transport/TransportBar';
import { MakeMelodyDialog } from '../melody/MakeMelodyDialog';
import { makeMelody, tryExampleMelody } from '../melody/melodyActions';
import { showError, showHint, showStatus } from './notices';
import { RecordingHost } from '../recording/RecordingHost';
import { RecordControls } from '../recording/RecordControls';
import { recordingStore } from '../recording/recordingStore';
import { installKeyboardWindowHost } from '../keyboard/keyboardWindowHost';
import { installMediaControls } from '../playback/mediaControls';
import { HelpCenter } from '../help/HelpCenter';
import { HelpMenu } from '../help/HelpMenu';
import { ShortcutsDialog } from '../help/ShortcutsDialog';
import { openHelpCenterAt, openShortcuts } from '../help/helpCenterStore';
import { installTourOffer, provideExportClose, providePianoRollView, resetTutorial, startTutorial as startTour } from '../tour/tutorial';
import { WelcomeDialog } from '../tour/WelcomeDialog';
import { FeedbackDialog } from '../feedback/FeedbackDialog';
import { AboutDialog } from '../about/AboutDialog';
import { UpdatePrompt } from '../updates/UpdatePrompt';
import { atStart as updatesAtStart, checkFromMenu, updatePromptStore } from '../updates/updates';

const PianoRollView = lazy(() => import('../roll/PianoRollView'));
const ScoreView = lazy(() => import('../score/ScoreView'));

/** Whether the desktop shell draws a native menu bar (then the in-page menus are not shown). */
/** Inside the desktop shell on macOS and Windows; decided once. Elsewhere the page draws its own File menu. */
const nativeMenuBar = isDesktopShell() && /Mac|Windows/.test(navigator.userAgent);
export function hasNativeMenuBar(): boolean {
  return nativeMenuBar;
}

function openHelpCenter(): void {
  openHelpCenterAt();
}

function startTutorial(): void {
  startTour();
}

/**
 * Whether the desktop program loaded the page again because the last one
 * stopped working; the mark is taken off the address, so a later reload is an
 * ordinary one.
 */
function takeReloadedAfterCrash(): boolean {
  const params = new URLSearchParams(window.location.search);
  if (params.get('reloaded') !== 'after-crash') return false;
  params.delete('reloaded');
  const query = params.toString();
  window.history.replaceState(window.history.state, '', `${window.location.pathname}${query ? `?${query}` : ''}${window.location.hash}`);
  return true;
}

/** Resets every preference the Settings dialog resets (not the update consent or the language). */
export function resetAllPreferences(): void {
  settingsStore.getState().reset();
  setTooltipsEnabled(true);
  setContextualHelpEnabled(false);
  resetTutorial();
}

/**
 * How the header fits its width: at step 1 "Clear All" shows as an icon, at
 * step 2 the header also takes a second row. A step is taken when anything in
 * the header reaches past its right edge, and given back only once the window
 * is wider than it was when the step was taken.
 */
function useHeaderFit(header: React.RefObject<HTMLElement | null>): { compactClear: boolean; wrap: boolean } {
  const [step, setStep] = useState(0);
  const takenAt = useRef<number[]>([]);
  const measure = useCallback(() => {
    const el = header.current;
    if (!el) return;
    if (step > 0 && window.innerWidth > takenAt.current[step - 1]) {
      setStep(step - 1);
      return;
    }
    if (step === 2) return;
    const right = el.getBoundingClientRect().right;
    const overflows = Array.from(el.querySelectorAll('*')).some((c) => c.getBoundingClientRect().right > right + 0.5);
    if (overflows) {
      takenAt.current[step] = window.innerWidth;
      setStep(step + 1);
    }
  }, [step, header]);
  useLayoutEffect(() => {
    measure();
    const el = header.current;
    window.addEventListener('resize', measure);
    const observer = typeof MutationObserver === 'function' ? new MutationObserver(measure) : null;
    if (el) observer?.observe(el, { childList: true, subtree: true, characterData: true });
    document.fonts?.ready.then(measure).catch(() => {});
    return () => {
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [measure, header]);
  return { compactClear: step >= 1, wrap: step >= 2 };
}

function Header({ score, onToggleView, onExport }: { score: boolean; onToggleView: () => void; onExport: () => void }) {
  const headerRef = useRef<HTMLElement>(null);
  const { compactClear, wrap } = useHeaderFit(headerRef);
  const light = useStore(settingsStore, (s) => s.theme) === 'light';
  const hasNotes = useStore(projectStore, (s) => s.project.tracks.some((t) => t.notes.length > 0));
  const status = useStore(noticeStore, (s) => s.status);
  const soundsLoading = useStore(soundsLoadingStore, (s) => s.visible);
  const exportTip = useTooltip(translate('Export as MIDI or sheet music'));
  const clearTip = useTooltip(translate('Clear the notes, the harmony tracks and the detected key'));
  const helpTip = useTooltip(isMac() ? translate('Help Center (Cmd+Shift+/)') : translate('Help Center (Ctrl+Shift+/)'));
  const native = hasNativeMenuBar();
  return (
    <header ref={headerRef} className={`app-header${light ? '' : ' app-header--blurred'}`} data-testid="app-header" data-wrap={wrap ? '' : undefined}>
      <Lockup />
      {!native && <FileMenu />}
      <HistoryButtons />
      <button type="button" className="header-button" onClick={onToggleView} data-testid="view-switch" data-view={score ? 'score' : 'grid'}>
        {score ? translate('Show the grid') : translate('Show sheet music')}
      </button>
      <div className="app-header__middle">
        <span
          className={`app-ambient-status${status?.tone === 'hint' ? ' app-ambient-status--hint' : ''}`}
          data-testid="ambient-status"
          aria-live="polite"
        >
          {status?.message ?? (soundsLoading ? translate('Loading sounds…') : '')}
        </span>
        <AutosaveIndicator />
      </div>
      <ImportButton />
      <MidiDragHandle />
      <button type="button" className="header-button" data-testid="export-midi" data-tutorial="export-button" disabled={!hasNotes} onClick={onExport} {...exportTip}>
        {translate('Export')}
      </button>
      <button
        type="button"
        className={`header-button${compactClear ? ' header-button--icon' : ''}`}
        data-testid="clear-all"
        aria-label={compactClear ? translate('Clear All') : undefined}
        onClick={clearAll}
        {...clearTip}
      >
        {compactClear ? <span aria-hidden="true">⌫</span> : translate('Clear All')}
      </button>
      {!native && <HelpMenu />}
      {native && (
        <button
          type="button"
          className="header-button header-button--icon"
          data-testid="header-help-button"
          aria-label={translate('Help Center')}
          onClick={openHelpCenter}
          {...helpTip}
        >
          ?
        </button>
      )}
    </header>
  );
}

/**
 * The header and the transport bar take a second row when a narrow window
 * makes them wrap: that height is given to the views as --app-chrome-extra,
 * by which the grid's scrolling area is shorter, so that nothing of it lies
 * under the transport bar or below the window. The notices take no room:
 * they float over the foot of the editor, so that no control moves when one
 * comes or goes (a click where Record was still lands on it); where they
 * stand is the placement's (noticePlace.ts).
 */
function useChromeRowsTakeRoom(): void {
  useLayoutEffect(() => {
    const root = document.documentElement;
    const rows = [document.querySelector('[data-testid="app-header"]'), document.querySelector('[data-testid="transport-controls"]')];
    const measure = () => {
      const extra = rows.reduce((sum, row) => sum + rowGrowth(row), 0);
      root.style.setProperty('--app-chrome-extra', `${Math.ceil(extra)}px`);
    };
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    for (const watched of rows) if (watched) observer?.observe(watched);
    return () => {
      observer?.disconnect();
      root.style.removeProperty('--app-chrome-extra');
    };
  }, []);
}

/**
 * The floating notices and the restore toasts, kept where they cover neither a card nor the line being written.
 * The stack stands on its foot: what comes or goes moves only what stands above it, so the toasts of the start,
 * which go by themselves, stand at its top, over the notices the user's own actions bring.
 */
function FloatingNotices({ children }: { children: React.ReactNode }) {
  const stack = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => (stack.current ? installNoticePlacement(stack.current) : undefined), []);
  return <div ref={stack} className="app-notices" data-testid="app-notices">{children}</div>;
}

/** The place of one kind of notice, named by its banner's test id: the page's list of the notices it shows. */
function NoticeSlot({ name, children }: { name: string; children: React.ReactNode }) {
  return <div className="app-notices__slot" data-notice-slot={name}>{children}</div>;
}

function ActionNoticeBanner() {
  const action = useStore(noticeStore, (s) => s.action);
  if (!action) return null;
  return (
    <NoticeBanner
      key={action.id}
      kind="info"
      body={action.text}
      action={{
        label: translate('Undo'),
        testId: 'clear-undo-action',
        onAction: () => {
          dismissActionNotice();
          action.undo();
        },
      }}
      closeLabel={translate('Dismiss')}
      dwellMs={Math.max(8_000, readingTimeMs(action.text))}
      onClose={dismissActionNotice}
      testId="clear-notice"
    />
  );
}

function ClearHarmonyButton({ icon = false }: { icon?: boolean }) {
  const enabled = useStore(projectStore, (s) => hasHarmonyNotes(s.project));
  return (
    <button type="button" className={`header-button${icon ? ' header-button--icon' : ''}`} data-testid="clear-harmony-button" disabled={!enabled} onClick={clearHarmony}
      aria-label={translate('Clear Harmony')}>
      {icon ? '⌫' : translate('Clear Harmony')}
    </button>
  );
}

function MakeMelodyNotice({ text, onClose }: { text: string | null; onClose: () => void }) {
  if (!text) return null;
  return (
    <NoticeBanner
      kind="info"
      body={text}
      action={{ label: translate('Generate'), testId: 'make-melody-generate', onAction: () => { onClose(); void generateHarmony(); } }}
      closeLabel={translate('Dismiss')}
      dwellMs={Math.max(8_000, readingTimeMs(text))}
      onClose={onClose}
      testId="make-melody-notice"
    />
  );
}

function GenerateButton() {
  const busy = useStore(generateStore, (s) => s.busy);
  const status = useStore(generationStatusStore);
  const hasHarmony = useStore(projectStore, (s) => hasHarmonyNotes(s.project));
  // Only the settings, key and scale reach the signature; the store's identity changes drive it.
  const settings = useStore(projectStore, (s) => s.harmonySettings);
  const key = useStore(projectStore, (s) => `${s.project.key}|${s.project.scale}`);
  const settingsChanged = useMemo(() => hasHarmony && status.generatedWith !== null && currentGenerationSignature() !== status.generatedWith,
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [hasHarmony, status.generatedWith, settings, key]);
  const changed = status.harmonyStale ? translate('Melody changed') : settingsChanged ? translate('Settings changed') : null;
  const tip = useTooltip(translate('Generate harmony from melody (G)'));
  return (
    <button type="button" className={`generate-button${busy ? ' generate-button--busy' : ''}`} data-testid="generate-button" data-tutorial="generate-button" aria-busy={busy}
      aria-label={changed ? translate('Generate. {0} changed: press to update the harmony.', [status.harmonyStale ? translate('Melody') : translate('Settings')]) : undefined}
      onClick={(e) => { e.currentTarget.blur(); void generateHarmony(); }} {...tip}>
      {translate('Generate')}
      {changed && <span className="generate-button__changed" data-testid="generate-changed">{changed}</span>}
    </button>
  );
}

/** Inside a plug-in whose host lets it: starts the host's transport (the harmony plays as the live part). */
function PlayWithHostButton() {
  const canControl = useStore(hostTransportStore, (s) => s.canControl);
  const tip = useTooltip(translate("Start your DAW's transport; the harmony plays along"));
  if (!isPluginWebView() || !canControl) return null;
  return (
    <button type="button" className="transport-button" data-testid="play-with-host" onClick={(e) => { e.currentTarget.blur(); playWithHost(); }} {...tip}>
      {translate('Play in DAW')}
    </button>
  );
}

function GenerateHelp() {
  return <ContextHelpMarker article="build-first-harmony" label={translate('Learn about Generate Harmony')} onOpen={useHelpOpener()} />;
}

function previewNote(pitch: number, instrument: string, seconds?: number): void {
  void playerRef.current?.previewNote(pitch, instrument, seconds).catch(() => {});
}

function releasePreviewNote(pitch: number): void {
  void playerRef.current?.releasePreviewNote(pitch).catch(() => {});
}

function MissingRecentNotice() {
  const missing = useStore(noticeStore, (s) => s.missingRecent);
  if (!missing) return null;
  return (
    <NoticeBanner kind="error" body={missing.text} closeLabel={translate('Dismiss')} onClose={dismissMissingRecent} testId="missing-recent-notice"
      action={{ label: translate('Remove from Open Recent'), testId: 'missing-recent-remove', onAction: () => { missing.remove(); dismissMissingRecent(); } }} />
  );
}

function TakeNoticeBanner() {
  const take = useStore(noticeStore, (s) => s.take);
  if (!take) return null;
  return (
    <NoticeBanner key={take.id} kind="info" body={take.text} closeLabel={translate('Dismiss take notice')} onClose={dismissTakeNotice}
      dwellMs={take.stays ? undefined : readingTimeMs(take.text)} testId="take-notice" />
  );
}

function GenerateHintBanner() {
  const hint = useStore(noticeStore, (s) => s.generateHint);
  if (!hint) return null;
  return <NoticeBanner key={hint.text} kind="info" body={hint.text} closeLabel={translate('Dismiss hint')} onClose={dismissGenerateHint} testId="generate-hint" />;
}

function ErrorNotice() {
  const error = useStore(noticeStore, (s) => s.error);
  if (!error) return null;
  const { title, body } = splitErrorTitle(error.text);
  return <NoticeBanner kind="error" title={title} body={body} closeLabel={translate('Dismiss error')} onClose={dismissError} testId="error-notice" />;
}

export function App() {
  useGlobalBehaviours();
  const animations = useStore(settingsStore, (s) => s.animations);
  const tooltips = useTooltipsEnabled();
  const contextual = useContextualHelpEnabled();
  const helpOpener = useHelpOpener();
  const [score, setScore] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [makeMelodyFor, setMakeMelodyFor] = useState<string | null>(null);
  const [exportOpen, setExportOpen] = useState(false);
  const openExport = useCallback(() => {
    setExportOpen(true);
    emitAppEvent({ type: 'export.modal.opened' });
  }, []);
  const [makeMelodyText, setMakeMelodyText] = useState<string | null>(null);
  const recordingPhase = useStore(recordingStore, (s) => s.phase);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  useChromeRowsTakeRoom();

  useEffect(() => {
    // The document shown at launch is the saved state until a save, an open or a restore says otherwise.
    markCleanNow('clean');
    const afterCrash = takeReloadedAfterCrash();
    // After a crash of the page the notice says so and what came back; a record the start could not read whole
    // is said in any case.
    const launchNotice = (outcome: LaunchOutcome) => {
      if (afterCrash) showError(afterCrashNotice(outcome));
      else if (outcome.damage) showError(outcome.damage);
    };
    // In the desktop program a project handed to it as it starts opens in place of the last song, and the
    // record the program kept of the work is read first (openAtLaunch, below); after a crash of the page the
    // song comes back as it was.
    const desktop = isDesktopShell();
    if (!desktop) launchNotice({ restored: restoreAtLaunch({ afterCrash }), damage: null });
    if (isPluginWebView() && (startedWithUnreadableSong() || (hasSessionSnapshot() && !readSessionSnapshot()))) {
      showError(translate('The song saved in this host project could not be read, so the Tessiro panel opens empty. The host project keeps the saved song unchanged until you change the song here.'));
    }
    // Inside a plug-in the host's project keeps the work: no autosave record.
    const autosave = isPluginWebView() ? () => {} : installAutosave();
    const pluginState = installPluginStateSync();
    const pluginHost = installPluginHost();
    // Inside a plug-in the host may save its project at any moment: each
    // change goes into the snapshot and the plug-in at once.
    const snapshots = installSessionSnapshot(isPluginWebView() ? { atOnce: true, written: () => flushPluginState() } : {});
    const documentState = installDocumentState();
    const menus = installMenuSync(hasNativeMenuBar());
    const leaveGuard = installLeaveGuard();
    const quitGuard = installQuitGuard();
    const autosaveErrors = autosaveStore.subscribe((st) => {
      if (!st.lastSaveError) return;
      showError(translate(st.lastSaveError));
      clearSaveError();
    });
    const detach = attachProjectHistory();
    registerPerformanceService(callNotation);
    const marks = keepPerformanceCurrent(() => projectStore.getState().project.tracks, (changed) => projectStore.subscribe(changed));
    const keys = installShortcuts({ hasNotes: () => projectStore.getState().project.tracks.some((t) => t.notes.length > 0), viewKeys: hostCapabilities.claimsViewKeys });
    const notice = watchPlacementNotice();
    const live = watchLiveRegeneration(() => transportStore.getState().playing);
    const keeper = installAudioContextKeeper();
    const keyboardWindow = installKeyboardWindowHost();
    const media = installMediaControls();
    const tourOffer = installTourOffer(launchStore);
    updatesAtStart();
    const needsKey = (e: Event) => {
      const hasNotes = (e as CustomEvent<{ hasNotes: boolean }>).detail?.hasNotes;
      showHint(hasNotes ? translate('Select a key first to enable Scale Lock. Set one in the Key panel.')
        : translate('Select a key first to enable Scale Lock. Import or record a melody and it will be detected for you.'));
    };
    window.addEventListener('tsr:scale-lock-needs-key', needsKey);
    setBeyondSongHandler((why) => showError(why === 'notes'
      ? translate('That change would give the song more than 300,000 notes, the most Tessiro holds. The notes stay as they were.')
      : translate('That change would put a note past beat 100,000, the end of the longest song Tessiro holds. The notes stay as they were.')));
    // Projects opened from the file manager: at start and whenever the shell says more have arrived.
    void (desktop ? openAtLaunch({ afterCrash }).then(launchNotice) : openFilesFromShell()).finally(() => launchStore.setState({ settled: true }));
    let stopOpened: (() => void) | null = null;
    let gone = false;
    void listen('tsr:opened-files', () => void openFilesFromShell()).then((un) => (gone ? un() : (stopOpened = un)));
    const tracksGone = projectStore.subscribe((st, prev) => {
      if (st.project.tracks !== prev.project.tracks) setMakeMelodyText(null);
    });
    return () => {
      setBeyondSongHandler(() => {});
      pluginHost();
      pluginState();
      detach();
      marks();
      keys();
      notice();
      live();
      keeper();
      keyboardWindow();
      media();
      tourOffer();
      tracksGone();
      autosave();
      snapshots();
      documentState();
      menus();
      leaveGuard();
      quitGuard();
      autosaveErrors();
      gone = true;
      stopOpened?.();
      window.removeEventListener('tsr:scale-lock-needs-key', needsKey);
    };
  }, []);

  useEffect(
    () => watchTracksForActionNotices(() => projectStore.getState().project.tracks, (l) => projectStore.subscribe(l)),
    [],
  );

  useEffect(() => {
    readContextualHelpEnabled();
    if (isDesktopShell() && hasNativeMenuBar()) void localizeNativeMenu(isMac());
  }, []);

  useEffect(() => provideCommandHandlers({
    showGrid: () => setScore(false),
    showScore: () => setScore(true),
    openSettings: () => setSettingsOpen(true),
    importMidi: () => importPicker.open(),
    exportMidi: openExport,
    stepVersion,
    openHelpCenter,
    openShortcuts,
    startTutorial,
    sendFeedback: () => setFeedbackOpen(true),
    openAbout: () => setAboutOpen(true),
    checkUpdates: () => void checkFromMenu(() => setAboutOpen(false)),
    testSound,
    print: printScore,
    setFollowMode,
  }), [openExport]);

  useEffect(() => viewStateStore.setState({ score }), [score]);
  useEffect(() => provideExportClose(() => setExportOpen(false)), []);
  useEffect(() => providePianoRollView(() => setScore(false)), []);

  const closeSettings = useCallback(() => setSettingsOpen(false), []);

  return (
    <MotionConfig reducedMotion={animations ? 'user' : 'always'}>
      <DropZone>
      <div className="app" data-testid="app-root">
        <Header score={score} onToggleView={() => setScore((v) => !v)} onExport={openExport} />
        <FloatingNotices>
          <RestoreToasts />
          <NoticeSlot name="import-report"><ImportNotices /></NoticeSlot>
          <NoticeSlot name="take-notice"><TakeNoticeBanner /></NoticeSlot>
          <NoticeSlot name="generate-hint"><GenerateHintBanner /></NoticeSlot>
          <NoticeSlot name="clear-notice"><ActionNoticeBanner /></NoticeSlot>
          <NoticeSlot name="make-melody-notice"><MakeMelodyNotice text={makeMelodyText} onClose={() => setMakeMelodyText(null)} /></NoticeSlot>
          <NoticeSlot name="missing-recent-notice"><MissingRecentNotice /></NoticeSlot>
          <NoticeSlot name="error-notice"><ErrorNotice /></NoticeSlot>
        </FloatingNotices>
        <main className="app-main">
          <section className="editor-section" aria-label={translate('Piano Roll Editor')} data-testid="editor-section">
            <TransportBar
              recordSlot={<RecordControls />}
              recording={recordingPhase !== 'idle'}
              renderRight={(fit) => (
                <>
                  {!fit.clearFold && <span className="fit-item" data-fit-segment="clear"><ClearHarmonyButton icon={fit.clearIcon} /></span>}
                  {!fit.diceFold && <span className="fit-item" data-fit-segment="dice"><DiceButton /></span>}
                  <PlayWithHostButton />
                  <span className="fit-item" data-fit-segment="generate-cluster"><GenerateButton /><GenerateHelp /><VersionsButton /></span>
                </>
              )}
              renderOverflow={(fit) => (
                <>
                  {fit.clearFold && <ClearHarmonyButton />}
                  {fit.diceFold && <DiceButton />}
                </>
              )}
            />
            <AnimatePresence mode="wait" initial={false}>
              <motion.div
                key={score ? 'score' : 'grid'}
                className="editor-view"
                data-testid={score ? 'score-view-slot' : 'grid-view-slot'}
                initial={{ opacity: 0, y: 6 }}
                animate={{ opacity: 1, y: 0 }}
                exit={{ opacity: 0 }}
                transition={{ duration: 0.18 }}
              >
                {score ? (
                  <Suspense fallback={<div className="empty-plate">{translate('Loading…')}</div>}>
                    <ScoreView />
                  </Suspense>
                ) : (
                  <Suspense fallback={<div className="empty-plate">{translate('Loading…')}</div>}>
                    <PianoRollView onTryExample={tryExampleMelody} onImportMidi={() => importPicker.open()} onMakeMelody={setMakeMelodyFor} onPreviewNote={previewNote} onReleasePreviewNote={releasePreviewNote} onStatus={showStatus}
                      onOpenHelpArticle={helpOpener} />
                  </Suspense>
                )}
              </motion.div>
            </AnimatePresence>
          </section>
          <aside className="controls-sidebar" aria-label={translate('Project Controls')} data-testid="controls-sidebar">
            <HarmonyPanel />
          </aside>
        </main>
        <RecordingHost />
        <HelpCenter />
        <ShortcutsDialog />
        <WelcomeDialog />
        <AboutDialog open={aboutOpen} onClose={() => setAboutOpen(false)}
          onUpdateFound={(update) => updatePromptStore.setState({ mode: 'available', update, blockedBy: null, progress: null, installing: false })} />
        <UpdatePrompt />
        {feedbackOpen && <FeedbackDialog onClose={() => setFeedbackOpen(false)} onSent={(text) => { setFeedbackOpen(false); showStatus(text); }} />}
        <TooltipLayer />
        <MakeMelodyDialog
          trackId={makeMelodyFor}
          onClose={() => setMakeMelodyFor(null)}
          onChoose={(choice) => {
            const id = makeMelodyFor;
            setMakeMelodyFor(null);
            if (id) setMakeMelodyText(makeMelody(id, choice));
          }}
        />
        <SaveChangesDialog />
        <QuitConfirmDialog />
        <ImportDialogs />
        <VersionsMenu />
        <BodyListeners />
        <ExportDialog open={exportOpen} onClose={() => setExportOpen(false)} />
        <SettingsDialog
          open={settingsOpen}
          onClose={closeSettings}
          tooltipsEnabled={tooltips}
          onToggleTooltips={toggleTooltips}
          contextualHelpEnabled={contextual}
          onToggleContextualHelp={toggleContextualHelp}
          onShowTourAgain={() => {
            resetTutorial();
            setSettingsOpen(false);
            startTutorial();
          }}
          onResetAll={resetAllPreferences}
        />
      </div>
      </DropZone>
    </MotionConfig>
  );
}
