#!/usr/bin/env node
// What one language still needs: the keys missing from its dictionaries with
// their English text, context, placeholders and where the program uses them;
// the keys it holds that the program no longer uses; the translations whose
// placeholders differ from their key's.
//
//   node tools/i18n-status.mjs <language>          the report (exit status 1 while anything is open)
//   node tools/i18n-status.mjs <language> --json   the missing entries as JSON: {"file": {key: English}}
//   node tools/i18n-status.mjs <language> --sort   also rewrites its two files in the program's order
//   node tools/i18n-status.mjs --all               one line per language
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { LANGUAGE_CODES, compareLanguage, dictionaryPaths, extractCatalogue, writeInOrder } from './i18n/catalogue.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const code = args.find((a) => !a.startsWith('--'));
if (!args.includes('--all') && !LANGUAGE_CODES.includes(code)) {
  console.error(`usage: node tools/i18n-status.mjs <${LANGUAGE_CODES.join('|')}> [--json] [--sort]\n       node tools/i18n-status.mjs --all`);
  process.exit(2);
}

const catalogue = extractCatalogue(root);
if (catalogue.problems.length || catalogue.bypasses.length) {
  console.error('The program itself has texts the catalogue cannot read (see `npx vitest run tests/i18nCatalogue.test.ts`):');
  for (const p of [...catalogue.problems, ...catalogue.bypasses]) console.error(`  ${p.file}:${p.line} ${p.reason}: ${p.code}`);
}

if (args.includes('--all')) {
  let open = 0;
  for (const c of LANGUAGE_CODES) {
    const r = compareLanguage(root, catalogue.entries, c);
    const total = r.counts.app + r.counts.help;
    open += r.missing.length + r.stale.length + r.placeholders.length;
    console.log(`${c.padEnd(8)} ${String(total - r.missing.length).padStart(5)} of ${total} translated`
      + `${r.stale.length ? `, ${r.stale.length} stale` : ''}${r.placeholders.length ? `, ${r.placeholders.length} placeholder faults` : ''}`);
  }
  process.exit(open ? 1 : 0);
}

if (args.includes('--sort')) writeInOrder(root, catalogue.entries, code);
const report = compareLanguage(root, catalogue.entries, code);
const files = dictionaryPaths(root, code);
const rel = (f) => path.relative(process.cwd(), f);

if (args.includes('--json')) {
  const out = { [rel(files.app)]: {}, [rel(files.help)]: {} };
  for (const m of report.missing) out[rel(files[m.file])][m.key] = m.english;
  console.log(JSON.stringify(out, null, 1));
  process.exit(report.missing.length ? 1 : 0);
}

const describe = (e) => {
  const lines = [`  ${JSON.stringify(e.key)}`];
  if (e.context) lines.push(`      context: ${e.context} (translate only the text after the bar: ${JSON.stringify(e.english)})`);
  if (e.placeholders.length) lines.push(`      placeholders: ${e.placeholders.join(' ')}`);
  for (const s of e.sites.slice(0, 4)) lines.push(`      used at ${s.file}:${s.line}${s.note ? ` (${s.note})` : ''}`);
  if (e.sites.length > 4) lines.push(`      and at ${e.sites.length - 4} more places`);
  return lines.join('\n');
};

const total = report.counts.app + report.counts.help;
console.log(`${code}: ${total - report.missing.length} of ${total} keys translated (interface ${report.counts.app}, help centre ${report.counts.help})`);
for (const part of ['app', 'help']) {
  const missing = report.missing.filter((m) => m.file === part);
  if (missing.length === 0) continue;
  console.log(`\nMissing from ${rel(files[part])} (${missing.length}):`);
  for (const m of missing) console.log(describe(m));
}
if (report.placeholders.length) {
  console.log(`\nPlaceholders that differ from the key's (${report.placeholders.length}):`);
  for (const p of report.placeholders) console.log(`${describe(p)}\n      translation: ${JSON.stringify(p.translation)} has ${p.got.join(' ') || 'none'}`);
}
if (report.stale.length) {
  console.log(`\nKeys the program no longer uses (${report.stale.length}); remove them, or move them to the file named:`);
  for (const s of report.stale) console.log(`  ${rel(files[s.file])}: ${JSON.stringify(s.key)}${s.belongs ? ` belongs in ${rel(files[s.belongs])}` : ''}`);
}
const open = report.missing.length + report.stale.length + report.placeholders.length;
if (!open) console.log('Complete.');
process.exit(open ? 1 : 0);
