// Measures (does not check) how long the import of a Standard MIDI File at
// the 20 MiB limit takes, through the same importFile the page runs:
//   npx vite-node tools/measure-import.ts [MiB] [kind]
//   npx vite-node tools/measure-import.ts 0 notes [count]   (a file of `count` notes)
// kind "controllers": a 20,000-note melody whose notes carry dense controller
// data (how large files usually get large); kind "notes": notes alone.
import { importFile } from '../src/import/importFile';

const mib = Number(process.argv[2] ?? 20);
const kind = process.argv[3] ?? 'controllers';

/** A format-0 file of about `size` bytes: 480 ticks per quarter, 120 BPM, 4/4, one note per beat. */
function bigMidi(size: number, notes: number, controllersPerNote: number): Uint8Array {
  const out = new Uint8Array(size);
  let at = 0;
  const put = (...bytes: number[]) => {
    for (const b of bytes) out[at++] = b;
  };
  put(0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0);
  put(0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 0);
  put(0, 0xff, 0x51, 3, 0x07, 0xa1, 0x20, 0, 0xff, 0x58, 4, 4, 2, 24, 8);
  for (let i = 0; i < notes && at + 16 + controllersPerNote * 4 < size; i++) {
    const pitch = 60 + [0, 2, 4, 5, 7, 9, 11, 12][i % 8];
    put(0, 0x90, pitch, 100);
    for (let k = 0; k < controllersPerNote; k++) put(0, 0xb0, 1, k & 127);
    put(0x83, 0x60, 0x80, pitch, 64);
  }
  put(0, 0xff, 0x2f, 0);
  const length = at - 22;
  out.set([length >>> 24, (length >>> 16) & 255, (length >>> 8) & 255, length & 255], 18);
  return out.subarray(0, at);
}

const count = Number(process.argv[4] ?? 0);
const size = count > 0 ? count * 9 + 64 : Math.floor(mib * 1024 * 1024) - 64;
const bytes = kind === 'notes' ? bigMidi(size, count > 0 ? count : Number.MAX_SAFE_INTEGER, 0) : bigMidi(size, 20_000, Math.floor((size - 20_000 * 9) / 20_000 / 4));
const t0 = performance.now();
const result = await importFile({ name: 'Big.mid', size: bytes.length, bytes });
const ms = performance.now() - t0;
console.log(`${kind}: ${(bytes.length / 1024 / 1024).toFixed(2)} MiB imported in ${ms.toFixed(0)} ms: ${JSON.stringify(result).slice(0, 160)}`);
console.log(`peak resident memory ${(process.resourceUsage().maxRSS / 1024).toFixed(0)} MB`);
