// The help centre's sections and fixed articles, in the typed blocks the
// help centre renders as text. Preset articles come from presetHelp.
import { isMac } from '../bridge/platform';
import { hostCapabilities } from '../shell/hostCapabilities';
import type { HelpArticle, HelpBlock, HelpSection } from './helpTypes';
import { HELP_PRESET_IDS, presetArticle, presetArticleId } from './presetHelp';

const p = (text: string, emphasis = false): HelpBlock => ({ kind: 'paragraph', text, ...(emphasis ? { emphasis } : {}) });
const h = (text: string): HelpBlock => ({ kind: 'heading', text });
const c = (title: string, text: string): HelpBlock => ({ kind: 'callout', title, text });
const b = (...items: string[]): HelpBlock => ({ kind: 'bullets', items });
const g = (title: string | undefined, ...items: [string, string, string?][]): HelpBlock => ({ kind: 'moduleGrid', ...(title ? { title } : {}), items: items.map(([t, x, m]) => ({ title: t, text: x, ...(m ? { meta: m } : {}) })) });
const cmp = (title: string | undefined, ...items: [string, string][]): HelpBlock => ({ kind: 'comparison', ...(title ? { title } : {}), items: items.map(([label, text]) => ({ label, text })) });

export const HELP_SECTIONS: readonly HelpSection[] = [
  { id: 'getting-started', title: 'Getting Started', summary: 'Start with a melody and add harmony.', icon: '✦', articleIds: ['what-tessiro-is', 'build-first-harmony'] },
  { id: 'harmony-presets', title: 'Harmony Presets', summary: 'Choose the type of harmony to generate.', icon: '♫', articleIds: ['preset-overview', ...HELP_PRESET_IDS.map(presetArticleId)] },
  { id: 'harmony-controls', title: 'Harmony Controls', summary: 'Set where harmony notes go, how many parts are created, and how new passes are handled.', icon: '⚙',
    articleIds: ['placement-control', 'voices-control', 'replace-add-layer', 'key-scale-lock', 'advanced-shaping', 'why-did-tessiro-do-that'] },
  { id: 'workspace-tools', title: 'Workspace Tools', summary: 'Playback, editing, track, and workspace controls.', icon: '▦',
    articleIds: ['transport-playback', 'piano-roll-editing', 'sheet-music', 'chord-alternatives', 'recording-midi', 'track-controls', 'clearing-your-work'] },
  { id: 'midi-projects', title: 'MIDI & Projects', summary: 'Import melodies, save projects, export MIDI, and move music into your DAW.', icon: '⇅',
    articleIds: ['import-midi-basics', 'snap-grid-loop', 'export-midi-basics', 'drag-midi-to-daw', 'project-save-vs-midi'] },
  { id: 'settings-preferences', title: 'Settings & Preferences', summary: 'Theme, animations, new-project defaults, and how your work is saved.', icon: '☰', articleIds: ['settings-overview'] },
  { id: 'keyboard-shortcuts', title: 'Keyboard Shortcuts', summary: 'Shortcuts for playback, editing, and navigation.', icon: '⌨', articleIds: ['keyboard-shortcuts'] },
  { id: 'tips-faq', title: 'Tips & FAQ', summary: 'Practical tips for cleaner input melodies and better harmonies.', icon: '?', articleIds: ['tips-better-harmonies', 'send-feedback', 'open-source-licenses'] },
];

type Fixed = Omit<HelpArticle, 'keywords'> & { keywords?: string[] };

const FIXED: Fixed[] = [
  { id: 'what-tessiro-is', sectionId: 'getting-started', title: 'Creating With Tessiro', eyebrow: 'Overview', summary: 'Tessiro creates editable harmony around single-line MIDI melodies.',
    keywords: ['overview', 'start', 'what', 'harmony', 'melody'],
    blocks: [
      p('Tessiro writes harmony for a melody you give it: one line in, several parts out.', true),
      p('Draw a melody in the grid, play it in from a MIDI keyboard, or import a MIDI or MusicXML file.'),
      p('Pick a preset, press Generate, and listen. Every note it writes is yours to edit.'),
      { kind: 'visualGuide', variant: 'workflow-loop', title: 'The workflow', caption: 'Melody, preset, MIDI, export: round and round until it sounds right.' },
      c('Nothing is fixed', 'Generate again for a different take; undo brings the last one back.'),
      g('Where things are', ['Grid', 'Draw and edit notes.'], ['Sheet music', 'The same notes on a grand staff.'], ['Harmony panel', 'Preset, voices and placement.']),
    ], relatedArticleIds: ['build-first-harmony', 'preset-overview', 'tips-better-harmonies'] },
  { id: 'build-first-harmony', sectionId: 'getting-started', title: 'Getting Started', eyebrow: 'Guided Path', summary: 'A simple workflow for generating your first harmony.',
    keywords: ['first', 'tutorial', 'begin', 'generate', 'workflow'],
    blocks: [
      g('1. Bring a melody', ['Draw', 'Click in the grid to add notes.'], ['Import', 'Open a MIDI or MusicXML file.'], ['Record', 'Play it in on a MIDI keyboard.']),
      g('2. Make harmony', ['Preset', 'Choose the kind of harmony.'], ['Generate', 'Press G or the Generate button.'], ['Listen', 'Press Space to play.']),
      c('Four notes at least', 'Harmony needs a melody of four notes or more.'),
      p('When you like the result, export it as MIDI or drag it into your DAW.'),
      c('Take the tour', 'The guided tutorial in the Help menu walks through all of this on a ready-made melody.'),
    ], relatedArticleIds: ['import-midi-basics', 'key-scale-lock', 'preset-overview', 'replace-add-layer'] },
  { id: 'import-midi-basics', sectionId: 'midi-projects', title: 'Import', eyebrow: 'Melody Input', summary: 'Import a single-line MIDI melody, or a MusicXML score, into Tessiro.',
    keywords: ['import', 'midi', 'musicxml', 'file', 'open', 'mid', 'xml', 'mxl'],
    blocks: [
      c('One line works best', 'Tessiro harmonises a single melody line; chords in the file are reduced to their top note.'),
      g(undefined, ['MIDI files', 'Pick the track that holds the melody.', '.mid'], ['MusicXML', 'Pick the part that holds the melody.', '.musicxml .mxl']),
      p('Drop a file on the window or use the Import button.'),
      p('The key and tempo of the file are used when it has them.'),
    ], relatedArticleIds: ['build-first-harmony', 'tips-better-harmonies'] },
  { id: 'preset-overview', sectionId: 'harmony-presets', title: 'Harmony Presets Explained', eyebrow: 'Presets', summary: 'Presets choose the musical job Tessiro tries to perform around your melody.',
    keywords: ['preset', 'style', 'presets', 'choose'],
    blocks: [
      p('A preset is a style of harmony: a fixed distance, full chords, moving lines or colour.'),
      p('Each preset knows its own rules, so the same melody sounds very different from one to the next.'),
      cmp(undefined, ['Intervals', 'A line at a fixed distance.'], ['Chords', 'Full chords under the melody.']),
      h('Choosing'),
      p('Start simple, then try a fuller preset once the melody is settled.'),
      cmp(undefined, ['Lines', 'Parts that move on their own.'], ['Colour', 'Open voicings, drones and space.']),
      c('Try several', 'Generating is quick: audition three presets before you decide.'),
    ], relatedArticleIds: ['placement-control', 'tips-better-harmonies'] },
  { id: 'placement-control', sectionId: 'harmony-controls', title: 'Placement', eyebrow: 'Above, Below, or Both', summary: 'Placement controls whether harmony notes sit above, below, or around your melody.',
    keywords: ['placement', 'above', 'below', 'both'],
    blocks: [
      { kind: 'visualGuide', variant: 'placement', title: 'Where the harmony goes', caption: 'Above, below, or on both sides of the melody.' },
      cmp(undefined, ['Above', 'Brighter; the harmony sits on top.'], ['Below', 'Warmer; the melody stays on top.'], ['Both', 'Spreads the parts either side.']),
      h('Which to pick'), p('For a sung melody, Below usually keeps the tune clear.'), p('Both suits presets with several voices.'),
    ], relatedArticleIds: ['preset-overview', 'voices-control'] },
  { id: 'voices-control', sectionId: 'harmony-controls', title: 'Voices', eyebrow: 'Thickness & Density', summary: 'Voices controls how many harmony lines Tessiro creates.',
    keywords: ['voices', 'parts', 'density', 'thickness'],
    blocks: [
      { kind: 'visualGuide', variant: 'voice-density', title: 'More voices, fuller sound', caption: 'One voice adds a line; three build a chord.' },
      cmp(undefined, ['1 voice', 'A duet with the melody.'], ['3 voices', 'A full chord around it.']),
      c('Limits', 'Some presets allow fewer voices than others.'),
      g(undefined, ['Thin', 'One or two voices keep the melody in front.'], ['Full', 'Three or more fill the sound.']),
    ], relatedArticleIds: ['placement-control', 'replace-add-layer'] },
  { id: 'replace-add-layer', sectionId: 'harmony-controls', title: 'Replace Vs Add Layer', eyebrow: 'Harmony Layering',
    summary: 'Replace clears the current harmony before generating again. Add Layer keeps the current harmony and adds another pass.', keywords: ['replace', 'layer', 'add', 'pass'],
    blocks: [
      h('Replace'), p('Each Generate throws away the last harmony and writes a new one.'), b('Best while exploring presets.', 'Undo brings the old one back.'),
      h('Add Layer'), p('Each Generate keeps what is there and adds new parts.'), b('Build a texture from several presets.', 'At most eight harmony tracks.'),
      p('Switch between the two in the harmony panel.'),
    ], relatedArticleIds: ['voices-control', 'build-first-harmony'] },
  { id: 'key-scale-lock', sectionId: 'harmony-controls', title: 'Key, Scale, and Scale Lock', eyebrow: 'Tonal Center',
    summary: 'The key-detection engine finds the likely key and scale of your melody.', keywords: ['key', 'scale', 'lock', 'detect', 'tonal'],
    blocks: [
      cmp(undefined, ['Detected', 'Tessiro guesses the key from the melody.'], ['Set', 'Choose it yourself in the Key panel.']),
      g(undefined, ['Scale Lock', 'Edits stay on the notes of the scale.'], ['Confidence', 'How sure the detection is.']),
      c('Wrong key?', 'Set it by hand; harmony follows the key you choose.'),
      p('Changing the key after generating marks the harmony as out of date.'),
    ], relatedArticleIds: ['build-first-harmony', 'why-did-tessiro-do-that'] },
  { id: 'advanced-shaping', sectionId: 'harmony-controls', title: 'Advanced Shaping', eyebrow: 'Fine-Tuning',
    summary: 'Advanced Shaping fine-tunes the feel of the harmony beyond the preset. Which controls appear depends on the preset.', keywords: ['advanced', 'shaping', 'closeness', 'pace'],
    blocks: [
      p('Open Advanced Shaping in the harmony panel.'), p('Its controls nudge the preset rather than replace it.'),
      g(undefined, ['Closeness', 'How near the parts stay to the melody.'], ['Harmonic pace', 'How often the chords change.'], ['Voice leading', 'How smoothly the parts move.']),
      c('Per preset', 'Only the controls that matter to the chosen preset are shown.'),
    ], relatedArticleIds: ['voices-control', 'why-did-tessiro-do-that', 'preset-overview'] },
  { id: 'snap-grid-loop', sectionId: 'midi-projects', title: 'Snap, Grid, and Loop Range', eyebrow: 'Editing Flow',
    summary: 'Snap, grid, and loop controls help with MIDI editing and playback in the piano roll.', keywords: ['snap', 'grid', 'loop', 'quantize', 'quantise'],
    blocks: [
      g(undefined, ['Snap', 'Notes land on the grid.'], ['Grid', 'The note value the grid shows.'], ['Loop range', 'A stretch that repeats.']),
      c('Finer or coarser', 'Comma and full stop change the snap.'), c('Snap off', 'Place notes freely.'),
      c('Loop', 'Drag the top of the ruler to set the range.'), c('Quantize', 'Q snaps the selected notes.'),
      b('Triplet snap is in the View menu.', 'Loop is off while recording.'),
    ], relatedArticleIds: ['build-first-harmony', 'tips-better-harmonies'] },
  { id: 'why-did-tessiro-do-that', sectionId: 'harmony-controls', title: 'Why Did Tessiro Do That?', eyebrow: 'Adaptive Behavior',
    summary: 'Some settings adjust automatically to keep the part practical to work with.', keywords: ['why', 'adapt', 'automatic', 'changed'],
    blocks: [
      p('Tessiro sometimes changes a setting so the result stays playable.'),
      g(undefined, ['Voices', 'Capped by what the preset supports.'], ['Placement', 'Moved when the melody leaves no room.']),
      cmp(undefined, ['You asked', 'Three voices above a very high melody.'], ['You got', 'Some voices moved below.']),
      p('A notice tells you when this happens.'),
    ], relatedArticleIds: ['placement-control', 'voices-control', 'key-scale-lock', 'preset-overview'] },
  { id: 'transport-playback', sectionId: 'workspace-tools', title: 'Transport and Playback', eyebrow: 'Playback', summary: 'Transport controls handle playback, looping, tempo, and navigation.',
    keywords: ['play', 'stop', 'tempo', 'transport', 'playback', 'metronome'],
    blocks: [
      g(undefined, ['Play', 'Space plays and pauses.'], ['Stop', 'Stops and keeps the position.'], ['Tempo', 'Type it, drag it or tap it.']),
      cmp(undefined, ['Home', 'Back to the start.'], ['Enter', 'Restart from the beginning.']),
      { kind: 'visualGuide', variant: 'transport-readout', title: 'Reading the position', caption: 'Bar, beat and sixteenth of the playhead.' },
      c('No sound?', 'Use Test Sound in the Help menu.'), c('Loop', 'The loop button repeats the range.'),
      p('The chord readout names the chord under the playhead.'), p('The volume slider sets the level of everything.'),
    ], relatedArticleIds: ['snap-grid-loop', 'piano-roll-editing', 'keyboard-shortcuts'] },
  { id: 'piano-roll-editing', sectionId: 'workspace-tools', title: 'Piano Roll Editing', eyebrow: 'MIDI Workspace',
    summary: 'The piano roll is the main workspace for creating, editing, and reviewing melody and harmony notes.', keywords: ['piano roll', 'grid', 'edit', 'notes', 'draw', 'select'],
    blocks: [
      h('Drawing'), p('Click an empty spot to add a note; drag its end to change its length.'), b('B switches paint mode.', 'Delete removes the selection.'),
      h('Selecting'), p('Drag a box around notes, or Cmd/Ctrl-click to add to the selection.'),
      g(undefined, ['Move', 'Drag notes or use the arrow keys.'], ['Transpose', 'Up and Down; Shift for octaves.']),
      cmp(undefined, ['Melody', 'The line Tessiro harmonises.'], ['Harmony', 'The parts it writes.']),
      c('Edits are undoable', 'Cmd/Ctrl+Z steps back.'),
    ], relatedArticleIds: ['snap-grid-loop', 'key-scale-lock', 'keyboard-shortcuts'] },
  { id: 'sheet-music', sectionId: 'workspace-tools', title: 'Sheet Music', eyebrow: 'Write, Edit, Print', summary: 'The same notes as the grid, written out on a grand staff you can edit and export.',
    keywords: ['sheet music', 'score', 'notation', 'staff', 'print', 'pdf'],
    blocks: [
      p('Cmd/Ctrl+2 shows the sheet music; Cmd/Ctrl+1 goes back to the grid.'), h('Writing notes'), p('Press N and type letters A to G; 3 to 7 set the length.'),
      b('K shows the on-screen keyboard.', 'Print with Cmd/Ctrl+P.'), c('Export', 'Save the score as PDF or MusicXML from Export.'),
    ], relatedArticleIds: ['piano-roll-editing', 'export-midi-basics', 'keyboard-shortcuts'] },
  { id: 'track-controls', sectionId: 'workspace-tools', title: 'Track Controls', eyebrow: 'Tracks', summary: 'Track controls manage melody and harmony tracks inside the project.',
    keywords: ['track', 'mute', 'solo', 'instrument', 'hide'],
    blocks: [
      g(undefined, ['Mute', 'Silence a track.'], ['Solo', 'Hear only this track.'], ['Instrument', 'Pick its sound.']),
      cmp(undefined, ['Visible', 'Shown in the grid.'], ['Hidden', 'Kept, but out of the way.']),
      c('Drag out', 'Drag a track name into your DAW to export just that part.'),
    ], relatedArticleIds: ['replace-add-layer', 'export-midi-basics', 'piano-roll-editing'] },
  { id: 'chord-alternatives', sectionId: 'workspace-tools', title: 'Chord Readout and Picker', eyebrow: 'Chords',
    summary: 'The transport names the chord under the playhead, and lets you swap it for another one that fits.', keywords: ['chord', 'alternatives', 'readout', 'swap'],
    blocks: [
      p('The readout shows the chord at the playhead.'), p('Click it to see chords that also fit the melody there.'), p('Hover a row to hear it in place.'),
      g(undefined, ['Shared tones', 'How many notes a choice keeps.'], ['Original', 'The chord Tessiro first wrote.']),
      c('Reset', 'Right-click the readout to reset every changed chord.'), p('Chosen chords are undoable.'), p('Interval presets show the interval instead of a chord.'),
    ], relatedArticleIds: ['key-scale-lock', 'why-did-tessiro-do-that', 'transport-playback'] },
  { id: 'recording-midi', sectionId: 'workspace-tools', title: 'Recording a Melody', eyebrow: 'Recording',
    summary: 'Play a melody in from a MIDI keyboard instead of drawing it, then tidy up the timing.', keywords: ['record', 'recording', 'midi keyboard', 'count-in', 'metronome', 'take'],
    blocks: [
      p('Choose your keyboard in the record options, press Record, and play after the count-in.'),
      g(undefined, ['Count-in', 'Off, one bar or two.'], ['Metronome', 'A click while you play.'], ['Snap to grid', 'Tidy the timing after a take.']),
      c('One line', 'Chords you play keep their top note.'),
    ], relatedArticleIds: ['piano-roll-editing', 'snap-grid-loop', 'settings-overview'] },
  { id: 'clearing-your-work', sectionId: 'workspace-tools', title: 'Clearing and Starting Over', eyebrow: 'Starting Over',
    summary: 'There are two clear buttons, one for the harmony and one for everything, plus ways back if you clear too much.', keywords: ['clear', 'start over', 'delete', 'reset'],
    blocks: [
      cmp(undefined, ['Clear Harmony', 'Removes the harmony, keeps the melody.'], ['Clear All', 'Removes the notes, the harmony and the key.']),
      c('Changed your mind?', 'The notice offers Undo, and Cmd/Ctrl+Z works too.'), p('Start fresh from the File menu for a new project.'),
    ], relatedArticleIds: ['project-save-vs-midi', 'transport-playback', 'settings-overview'] },
  { id: 'export-midi-basics', sectionId: 'midi-projects', title: 'Export MIDI', eyebrow: 'Exporting To Your DAW',
    summary: 'Export saves your music as MIDI files for your DAW, or as sheet music (PDF or MusicXML).', keywords: ['export', 'midi', 'save', 'daw', 'pdf', 'musicxml'],
    blocks: [
      p('Press Export and choose what to save.'), p('MIDI files open in any DAW.'), h('MIDI'), b('One file with every part.', 'Or one file per part.'),
      h('Sheet music'), b('PDF for printing.', 'MusicXML for notation programs.'), c('Muted parts', 'You are asked before muted parts are left out.'),
      p('Exported files go to the folder set in Settings.'),
    ], relatedArticleIds: ['drag-midi-to-daw', 'project-save-vs-midi'] },
  { id: 'drag-midi-to-daw', sectionId: 'midi-projects', title: 'Drag MIDI To A DAW', eyebrow: 'Fast Workflow', summary: 'The drag MIDI area lets you move MIDI into your DAW quickly.',
    keywords: ['drag', 'daw', 'midi', 'drop'],
    blocks: [
      p('Drag from the MIDI area into a DAW track, your desktop, a folder, or another MIDI-compatible app that accepts dragged files.'),
      h('Dragging One Part At A Time'),
      p('The Drag to DAW area carries every part at once. To move just one, drag its name from the track bar instead. Melody, Harmony 1 and Harmony 2 each drag out on their own, so you can land them on separate tracks and give each one its own instrument.'),
      p('Press and then move to start the drag. A plain click selects the track instead, so nothing happens until you actually move the mouse.'),
      h('If Dragging Does Not Work'),
      p("If drag-and-drop doesn't work in your DAW, use Export MIDI instead. DAWs handle dragged MIDI differently, so Export MIDI is the more reliable fallback."),
    ], relatedArticleIds: ['export-midi-basics'] },
  { id: 'settings-overview', sectionId: 'settings-preferences', title: 'Settings & Preferences', eyebrow: 'Preferences',
    summary: 'Settings shape how Tessiro starts, sounds, saves and looks, in six tabs grouped by task.', keywords: ['settings', 'preferences', 'options', 'theme', 'autosave'],
    blocks: [
      p('Open Settings with Cmd/Ctrl+comma.'),
      g('General', ['Language', 'The interface language.']), g('New Projects', ['Defaults', 'Tempo, meter and instrument of new projects.']),
      g('Harmony', ['Preset', 'The preset new projects start with.']), g('Playback & Recording', ['MIDI input', 'The keyboard you record from.'], ['Count-in', 'Bars before a take.']),
      g('Files', ['Autosave', 'How often your work is kept.'], ['Export folder', 'Where exports go.']), g('Appearance', ['Theme', 'Light or dark.'], ['Animations', 'On or off.']),
      p('Changes apply at once.'), p('Reset all preferences at the bottom of General.'),
    ], relatedArticleIds: ['project-save-vs-midi', 'transport-playback'] },
  { id: 'project-save-vs-midi', sectionId: 'midi-projects', title: 'Project Files Vs MIDI Files', eyebrow: 'Save Vs Export',
    summary: 'Project files save your Tessiro session. MIDI files move notes into DAWs and other music software.', keywords: ['project', 'save', 'tsr', 'midi', 'file'],
    blocks: [
      h('Project files'), p('A .tsr file keeps everything: notes, settings and versions.'), b('Save with Cmd/Ctrl+S.', 'Open with Cmd/Ctrl+O.'),
      c('Autosave', 'Tessiro also keeps your work between sessions.'),
      h('MIDI files'), p('A .mid file holds only the notes.'), b('For DAWs and other software.', 'Tessiro can import it again.'),
      h('Which to use'), p('Save a project to come back; export MIDI to move on.'),
    ], relatedArticleIds: ['export-midi-basics'] },
  { id: 'keyboard-shortcuts', sectionId: 'keyboard-shortcuts', title: 'Keyboard Shortcuts', eyebrow: 'Shortcuts',
    summary: 'Keyboard shortcuts speed up playback, editing, and navigation inside Tessiro.', keywords: ['shortcuts', 'keys', 'keyboard', 'hotkeys'],
    blocks: [
      p('Press ? anytime for the full list.'),
      { kind: 'moduleGrid', title: 'The ones worth learning', items: [{ title: 'Space', text: 'Play / Pause' }, { title: 'G', text: 'Generate harmony' }, { title: 'Cmd/Ctrl+Z', text: 'Undo' }] },
      // Only where Tab can reach every button: macOS asks for it in its keyboard settings.
      ...(isMac() && hostCapabilities.standalone
        ? [p('To reach every button with Tab, turn on Keyboard navigation in the Keyboard section of System Settings.')] : []),
    ], relatedArticleIds: ['build-first-harmony'] },
  { id: 'tips-better-harmonies', sectionId: 'tips-faq', title: 'Tips for Better Harmonies', eyebrow: 'Cleaner Input', summary: 'Tessiro works best with clear monophonic melodies.',
    keywords: ['tips', 'better', 'monophonic', 'clean', 'faq'],
    blocks: [
      g(undefined, ['One line', 'No overlapping notes.'], ['Clear rhythm', 'Snap the melody to the grid.']),
      c('Set the key', 'A wrong key leads to wrong chords.'),
      g(undefined, ['Phrases', 'Rests between phrases help the chords breathe.'], ['Range', 'A middle range leaves room for harmony.']),
    ], relatedArticleIds: ['import-midi-basics', 'preset-overview'] },
  { id: 'send-feedback', sectionId: 'tips-faq', title: 'Send Feedback', eyebrow: 'Contact', summary: 'Write to us from inside Tessiro: what happened, what you expected, or an idea.',
    keywords: ['feedback', 'contact', 'bug', 'email', 'support'],
    blocks: [
      p('Choose Send Feedback… in the Help menu and write your message.'),
      p('Add an e-mail address if you would like a reply.'),
      p('Three lines about the app version, your system and the language can be added; you see them before sending.'),
      p('If sending fails, your e-mail app can send the same message, or you can copy it.'),
    ], relatedArticleIds: ['tips-better-harmonies'] },
  { id: 'open-source-licenses', sectionId: 'tips-faq', title: 'Open Source Licenses', eyebrow: 'Attribution',
    summary: 'Tessiro uses open-source components; the full licenses live in the About screen.', keywords: ['licenses', 'licences', 'open source', 'attribution'],
    blocks: [
      p('Open About Tessiro and choose Open Source Licenses for every component and its licence.'),
      p('The plug-ins carry each licence as a text file.'),
    ] },
];

export const HELP_ARTICLES: readonly HelpArticle[] = [
  ...FIXED.map((a) => ({ ...a, keywords: a.keywords ?? [] })),
  ...HELP_PRESET_IDS.map(presetArticle),
];

const byId = new Map(HELP_ARTICLES.map((a) => [a.id, a]));

export function helpArticle(id: string): HelpArticle {
  const a = byId.get(id);
  if (!a) throw new Error(`Unknown help article: ${id}`);
  return a;
}

export const DEFAULT_ARTICLE = 'what-tessiro-is';
