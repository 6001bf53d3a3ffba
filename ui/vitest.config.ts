import { defineConfig } from 'vitest/config';
import { musicFontPlugin } from './tools/music-font.mjs';

export default defineConfig({
  plugins: [musicFontPlugin()],
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
  },
});
