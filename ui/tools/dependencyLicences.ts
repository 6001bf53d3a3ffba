// The front end's dependency list for the licences dialog, made at build
// time from package-lock.json and each installed package's licence field and
// licence file: the packages the shipped page is built from (not the tools),
// sorted by name in code-point order, with nothing that varies between builds.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Plugin } from 'vite';

export interface DependencyEntry {
  name: string;
  version: string;
  license: string;
  repository: string | null;
  licenseText: string;
  ecosystem: 'npm';
}

function repositoryOf(pkg: { repository?: unknown }): string | null {
  const r = pkg.repository;
  const url = typeof r === 'string' ? r : r && typeof r === 'object' && typeof (r as { url?: unknown }).url === 'string' ? (r as { url: string }).url : null;
  if (!url) return null;
  if (/^[\w.-]+\/[\w.-]+$/.test(url)) return `https://github.com/${url}`;
  return url.replace(/^git\+/, '').replace(/^git:\/\//, 'https://').replace(/\.git$/, '');
}

function licenseText(dir: string): string {
  const file = readdirSync(dir).filter((f) => /^(licen[cs]e|copying)(\.|-|$)/i.test(f)).sort()[0];
  return file ? readFileSync(join(dir, file), 'utf8').replace(/\r\n/g, '\n').trim() : '';
}

// Where a package offers a choice of licences, the one taken, in this order of preference.
const PREFERRED = ['MIT', 'Apache-2.0', 'BSD-3-Clause', 'BSD-2-Clause', 'ISC'];

/** The licence as shown: an expression offering alternatives says which one is used, "(MPL-2.0 OR Apache-2.0) (used under Apache-2.0)". */
export function licenceWithChoice(expression: string): string {
  const bare = expression.trim().replace(/^\((.*)\)$/, '$1');
  if (!/\sOR\s/.test(bare) || /[()]/.test(bare)) return expression;
  const options = bare.split(/\s+OR\s+/).map((o) => o.trim());
  const plain = options.filter((o) => /^[A-Za-z0-9.+-]+$/.test(o));
  const chosen = PREFERRED.find((l) => plain.includes(l)) ?? plain[0];
  return chosen ? `${expression} (used under ${chosen})` : expression;
}

export function dependencyEntries(root: string): DependencyEntry[] {
  const lock = JSON.parse(readFileSync(join(root, 'package-lock.json'), 'utf8')) as { packages: Record<string, { version?: string; dev?: boolean; license?: string; optional?: boolean }> };
  const out: DependencyEntry[] = [];
  for (const [path, info] of Object.entries(lock.packages)) {
    if (!path.startsWith('node_modules/') || info.dev || !info.version) continue;
    const dir = join(root, path);
    const name = path.slice(path.lastIndexOf('node_modules/') + 'node_modules/'.length);
    if (out.some((e) => e.name === name && e.version === info.version)) continue;
    const pkg = existsSync(join(dir, 'package.json')) ? JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8')) : {};
    out.push({
      name, version: info.version, license: licenceWithChoice(String(pkg.license ?? info.license ?? 'UNKNOWN')), repository: repositoryOf(pkg),
      licenseText: existsSync(dir) ? licenseText(dir) : '', ecosystem: 'npm',
    });
  }
  return out.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : a.version < b.version ? -1 : a.version > b.version ? 1 : 0));
}

const ID = 'virtual:dependency-licences';

/** Serves the list as the module "virtual:dependency-licences". */
export function dependencyLicencesPlugin(root: string): Plugin {
  return {
    name: 'tessiro-dependency-licences',
    resolveId: (id) => (id === ID ? `\0${ID}` : null),
    load: (id) => (id === `\0${ID}` ? `export default ${JSON.stringify(dependencyEntries(root))};` : null),
  };
}
