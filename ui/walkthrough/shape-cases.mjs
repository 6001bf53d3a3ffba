// A small project file (tests/fixtures/shaped-song.tsr) with every field of
// the document, and that file with each of its fields put out of shape in
// turn: null, a number, a text, a list and a record in its place. The page's
// own tests, the walk-through of the desktop program and the plug-in's page
// tests open every case, and each opens whole, opens with the field's
// reading when missing (a note left out as damaged), or is refused.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const shapedSongText = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'fixtures', 'shaped-song.tsr'), 'utf8');

/** What stands in for a field, by the name of its kind. */
export const SUBSTITUTES = [['null', null], ['a number', -1], ['a text', 'x'], ['a list', []], ['a record', {}]];

/** Every path to a field of the value, parents before their fields. */
function fieldPaths(value, at = []) {
  if (value === null || typeof value !== 'object') return [];
  const keys = Array.isArray(value) ? value.map((_, i) => i) : Object.keys(value);
  return keys.flatMap((k) => [[...at, k], ...fieldPaths(value[k], [...at, k])]);
}

/** A copy of the value with `by` at the path. */
export function replaced(value, path, by) {
  const copy = structuredClone(value);
  let holder = copy;
  for (const k of path.slice(0, -1)) holder = holder[k];
  holder[path[path.length - 1]] = by;
  return copy;
}

/**
 * Every field of the value with each substitute in its place: the path
 * (keys joined by "."), the substitute's kind, and the value so changed.
 */
export function fieldCases(value) {
  return fieldPaths(value).flatMap((path) => SUBSTITUTES.map(([kind, by]) => ({ path: path.join('.'), kind, value: replaced(value, path, by) })));
}

// By the path of the field and the kind in its place: "refused" (the
// damaged-file notice), "drops a note" (opens, one note left out as
// damaged), else "opens" (whole, or with the field's reading when missing).
// A track's id, name and kind have readings (made up as the program makes
// them; a kind it does not know reads as a counter line), so a track out of
// shape there opens.
const RULES = [
  [/^version$/, (k) => (k === 'a text' ? 'opens' : 'refused')],
  [/^fileType$|^project$|^project\.tempo$|^project\.timeSignature(\.\d)?$|^project\.tracks\.\d+$/, () => 'refused'],
  [/^(name|createdAt|savedAt)$/, (k) => (k === 'a text' ? 'opens' : 'refused')],
  [/^(harmonySettings|generationConfig|appState)$/, (k) => (k === 'a record' ? 'opens' : 'refused')],
  [/^project\.tracks(\.\d+\.notes)?$/, (k) => (k === 'a list' ? 'opens' : 'refused')],
  [/^project\.tracks\.\d+\.notes\.\d+(\.(pitch|start|duration))?$/, () => 'drops a note'],
  [/^project\.tracks\.\d+\.notes\.\d+\.velocity$/, (k) => (k === 'a number' ? 'opens' : 'drops a note')],
];

/** What opening a case gives: "opens", "drops a note" or "refused". */
export function expectedOutcome(path, kind) {
  return RULES.find(([pattern]) => pattern.test(path))?.[1](kind) ?? 'opens';
}
