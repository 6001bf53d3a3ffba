// The score's music font file: the notation package's own Bravura, which it
// carries only as WOFF2 data, unpacked into an OpenType file with Debian's
// woff2_decompress (outlines are read from it on screen and in PDF exports).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

const require = createRequire(import.meta.url);

/** The WOFF2 bytes of the notation package's Bravura font module. */
export function bravuraWoff2() {
  const entry = require.resolve('vexflow');
  const module = join(dirname(entry), '..', 'esm', 'src', 'fonts', 'bravura.js');
  const text = readFileSync(module, 'utf8');
  const m = /base64,([A-Za-z0-9+/=]+)'/.exec(text);
  if (!m) throw new Error(`no WOFF2 data in ${module}`);
  return Buffer.from(m[1], 'base64');
}

let converted = null;

/** The OpenType bytes of Bravura (converted once per process). */
export function bravuraOpenType() {
  if (converted) return converted;
  const dir = mkdtempSync(join(tmpdir(), 'tessiro-font-'));
  try {
    const woff2 = join(dir, 'Bravura.woff2');
    writeFileSync(woff2, bravuraWoff2());
    try {
      execFileSync('woff2_decompress', [woff2], { stdio: ['ignore', 'ignore', 'pipe'], timeout: 120_000 });
    } catch (error) {
      throw new Error(`woff2_decompress could not convert the music font (scripts/setup installs Debian's woff2): ${error.message}`);
    }
    converted = readFileSync(join(dir, 'Bravura.ttf'));
    return converted;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * Build plugin: `import fontUrl from 'tessiro:music-font'` gives the font file's
 * address, relative to the importing module in a build.
 */
export function musicFontPlugin() {
  const id = 'tessiro:music-font';
  let serve = false;
  return {
    name: 'tessiro-music-font',
    configResolved(config) {
      serve = config.command === 'serve';
    },
    resolveId(source) {
      return source === id ? `\0${id}` : null;
    },
    load(resolved) {
      if (resolved !== `\0${id}`) return null;
      const bytes = bravuraOpenType();
      if (serve) return `export default ${JSON.stringify(`data:font/otf;base64,${bytes.toString('base64')}`)};`;
      const ref = this.emitFile({ type: 'asset', name: 'Bravura.otf', source: bytes });
      return `export default import.meta.ROLLUP_FILE_URL_${ref};`;
    },
  };
}
