import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { musicFontPlugin } from './tools/music-font.mjs';
import { dependencyLicencesPlugin } from './tools/dependencyLicences';

export default defineConfig({
  plugins: [musicFontPlugin(), dependencyLicencesPlugin(fileURLToPath(new URL('.', import.meta.url)))],
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
  },
});
