// The deliberate exceptions of the translation checks, each with its reason.
// An entry matches a report in `file` whose code equals `code` (a string) or
// matches it (a regular expression), and, when given, whose kind starts with `kind`.

/** Keys the code builds at run time on purpose. */
export const BUILT_KEYS = [
  { file: 'src/help/presetHelp.ts', code: 'meta.name', reason: "A preset article's title is the preset's display name, shown as it stands in every language." },
];

/** Texts shown as written, in every language. */
export const SHOWN_AS_WRITTEN = [
  { file: 'src/shell/Lockup.tsx', code: 'Tessiro', reason: 'The product name.' },
  { file: 'src/about/AboutDialog.tsx', code: 'Tessiro', reason: 'The product name.' },
  { file: 'src/import/ExportDialog.tsx', code: 'Tessiro', reason: 'The product name, as the default file name.' },
  { file: 'src/import/ExportDialog.tsx', code: 'MIDI', reason: 'The name of the file format.' },
  { file: 'src/import/MidiDrag.tsx', code: 'MIDI', reason: 'The name of the file format.' },
  { file: 'src/transport/TransportBar.tsx', code: 'BPM', reason: 'The tempo unit, written so in every language.' },
  { file: 'src/updates/UpdatePrompt.tsx', code: 'MB', reason: 'The unit of the download size.' },
  { file: 'src/help/HelpCenter.tsx', code: 'Ctrl K', reason: 'The shortcut as the keys are labelled.' },
  { file: 'src/about/componentNotices.ts', kind: 'property label', code: /./, reason: 'The names of the bundled components.' },
  { file: 'src/score/drawScore.ts', kind: 'property reason', code: /too dense to engrave/, reason: 'An engraving warning for the log; only their number is shown.' },
];

export function excused(list, report) {
  return list.some((e) => e.file === report.file && (!e.kind || report.reason.startsWith(e.kind))
    && (typeof e.code === 'string' ? report.code === e.code : e.code.test(report.code)));
}
