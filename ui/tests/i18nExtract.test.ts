// How the catalogue reads a program: on a small program written to a
// temporary folder, the keys it finds, the keys built at run time and the
// texts that bypass the service.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { compareLanguage, extractCatalogue, type Catalogue } from '../tools/i18n/catalogue.mjs';

const FILES: Record<string, string> = {
  'tsconfig.json': JSON.stringify({ compilerOptions: { target: 'ES2022', module: 'ESNext', moduleResolution: 'Bundler', lib: ['ES2022', 'DOM'], jsx: 'preserve', strict: true, types: [], noEmit: true } }),
  'src/i18n/index.ts': `
export type Text = string & { readonly __text?: never };
export function translate(key: Text, args?: readonly unknown[]): string { return args ? key : key; }
export function translateInContext(context: string, key: Text): string { return context + key; }
`,
  'src/jsx.d.ts': `
declare namespace JSX {
  type Element = string;
  interface IntrinsicElements { [name: string]: { title?: string; 'aria-label'?: string; children?: unknown } }
}
`,
  'src/view.tsx': `
import { translate, translateInContext, type Text } from './i18n';
const LABELS: Record<string, Text> = { a: 'From a table' };
const ROLES = { s: 'Soprano', a: 'Alto' } as const;
function Row(p: { title: Text; children?: unknown }) { return translate(p.title); }
const dynamic = (side: string) => translate(\`Placed \${side}\`);
const plain: { tip: string } = { tip: 'Not a key' };
// translators: the length of one note
const shown = [translate('Literal {0}', [1]), LABELS.a, translate(ROLES.s), translateInContext('interval', '3rd'), dynamic('x'), plain.tip];
export const view = <div title="Raw title">{shown}<Row title="Key from a prop" />Raw words</div>;
const spread: { waiting: string } = { waiting: 'Spread text' };
export const step: { title: Text; waiting?: Text } = { title: 'Step', ...spread };
`,
};

let dir: string;
let catalogue: Catalogue;

beforeAll(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessiro-catalogue-'));
  for (const [name, text] of Object.entries(FILES)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  catalogue = extractCatalogue(dir);
}, 60_000);

afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

describe('reading a program', () => {
  it('finds literal keys, keys of typed tables and props, literal types and context keys', () => {
    const keys = catalogue.entries.map((e) => e.key);
    expect(keys).toEqual(expect.arrayContaining(['From a table', 'Literal {0}', 'Soprano', 'interval|3rd', 'Key from a prop', 'Step']));
    expect(keys).not.toContain('Alto');
    expect(keys).not.toContain('Not a key');
    const literal = catalogue.entries.find((e) => e.key === 'Literal {0}')!;
    expect(literal.placeholders).toEqual(['{0}']);
    expect(literal.sites[0]).toMatchObject({ file: 'src/view.tsx', note: 'the length of one note' });
    expect(catalogue.entries.find((e) => e.key === 'interval|3rd')).toMatchObject({ context: 'interval', english: '3rd' });
  });

  it('reports keys built at run time, also those a record spread brings', () => {
    expect(catalogue.problems.map((p) => p.code)).toEqual(['`Placed ${side}`', '...spread.waiting']);
  });

  it('reports text in markup and shown attributes that bypass the service', () => {
    expect(catalogue.bypasses.map((b) => [b.reason, b.code])).toEqual([['attribute title', 'Raw title'], ['text in markup', 'Raw words']]);
  });

  it('compares a language with the catalogue: missing, stale, misplaced and placeholders', () => {
    fs.mkdirSync(path.join(dir, 'src/i18n/dictionaries'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'src/i18n/dictionaries/de.json'), JSON.stringify({ 'Literal {0}': 'Wörtlich', Gone: 'Weg', Soprano: 'Sopran' }));
    const r = compareLanguage(dir, catalogue.entries, 'de');
    expect(r.missing.map((m) => m.key)).toEqual(expect.arrayContaining(['From a table', 'interval|3rd']));
    expect(r.missing.map((m) => m.key)).not.toContain('Soprano');
    expect(r.stale).toEqual([{ key: 'Gone', file: 'app', belongs: null }]);
    expect(r.placeholders.map((p) => [p.key, p.got])).toEqual([['Literal {0}', []]]);
  });
});
