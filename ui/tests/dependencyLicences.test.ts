import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { dependencyEntries, licenceWithChoice } from '../tools/dependencyLicences';

describe('the dependency list', () => {
  it.each([
    ['MIT', 'MIT'],
    ['(MPL-2.0 OR Apache-2.0)', '(MPL-2.0 OR Apache-2.0) (used under Apache-2.0)'],
    ['MIT OR SEE LICENSE IN FEEL-FREE.md', 'MIT OR SEE LICENSE IN FEEL-FREE.md (used under MIT)'],
    ['(MIT AND Zlib)', '(MIT AND Zlib)'],
    ['(GPL-2.0 OR (MIT AND BSD-3-Clause))', '(GPL-2.0 OR (MIT AND BSD-3-Clause))'],
  ])('shows %s as %s', (expression, shown) => {
    expect(licenceWithChoice(expression)).toBe(shown);
  });

  const root = mkdtempSync(join(tmpdir(), 'tsr-licences-'));
  afterAll(() => rmSync(root, { recursive: true, force: true }));

  it('lists the shipped packages from the lock file, sorted by name, with their licence files', () => {
    const pkg = (path: string, json: object, licence?: string) => {
      mkdirSync(join(root, path), { recursive: true });
      writeFileSync(join(root, path, 'package.json'), JSON.stringify(json));
      if (licence) writeFileSync(join(root, path, 'LICENSE'), `${licence}\r\n`);
    };
    pkg('node_modules/zeta', { license: 'MIT', repository: 'someone/zeta' }, 'MIT text');
    pkg('node_modules/@scope/alpha', { license: '(MPL-2.0 OR Apache-2.0)', repository: { url: 'git+https://example.org/alpha.git' } });
    pkg('node_modules/beta', { license: 'ISC' });
    pkg('node_modules/zeta/node_modules/beta', { license: 'ISC' });
    pkg('node_modules/tooling', { license: 'MIT' });
    writeFileSync(join(root, 'package-lock.json'), JSON.stringify({ packages: {
      '': { version: '1.0.0' },
      'node_modules/zeta': { version: '2.0.0' },
      'node_modules/@scope/alpha': { version: '1.0.0' },
      'node_modules/beta': { version: '1.0.0' },
      'node_modules/zeta/node_modules/beta': { version: '1.0.0' },
      'node_modules/tooling': { version: '1.0.0', dev: true },
    } }));
    expect(dependencyEntries(root)).toEqual([
      { name: '@scope/alpha', version: '1.0.0', license: '(MPL-2.0 OR Apache-2.0) (used under Apache-2.0)', repository: 'https://example.org/alpha', licenseText: '', ecosystem: 'npm' },
      { name: 'beta', version: '1.0.0', license: 'ISC', repository: null, licenseText: '', ecosystem: 'npm' },
      { name: 'zeta', version: '2.0.0', license: 'MIT', repository: 'https://github.com/someone/zeta', licenseText: 'MIT text', ecosystem: 'npm' },
    ]);
  });
});
