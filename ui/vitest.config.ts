import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { dependencyLicencesPlugin } from './tools/dependencyLicences';

export default defineConfig({
  plugins: [dependencyLicencesPlugin(fileURLToPath(new URL('.', import.meta.url)))],
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
  },
});
