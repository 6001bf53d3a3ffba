import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { musicFontPlugin } from './tools/music-font.mjs';
import { dependencyLicencesPlugin } from './tools/dependencyLicences';

export default defineConfig({
  plugins: [musicFontPlugin(), dependencyLicencesPlugin(fileURLToPath(new URL('.', import.meta.url)))],
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
    // Every test's time limit unless it names its own: the suite runs beside the
    // rest of the tests on a loaded machine, where a test of a second or two may
    // take several times as long; one that hangs still fails.
    testTimeout: 30_000,
  },
});
