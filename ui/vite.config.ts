import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { musicFontPlugin } from './tools/music-font.mjs';
import { dependencyLicencesPlugin } from './tools/dependencyLicences';

// The page's content security policy: scripts only from the application and the
// page shell's own inline script (by its hash). Dependencies that need another
// source get it added here, alone and with a reason.
function inlineScriptHashes(html: string): string[] {
  const out: string[] = [];
  const re = /<script(?![^>]*\ssrc=)[^>]*>([\s\S]*?)<\/script>/g;
  for (const m of html.matchAll(re)) {
    out.push(`'sha256-${createHash('sha256').update(m[1], 'utf8').digest('base64')}'`);
  }
  return out;
}

export function contentSecurityPolicy(html: string, dev: boolean): string {
  const scripts = ["'self'", ...inlineScriptHashes(html)];
  // The development server's module reloading runs inline and over a socket.
  const connect = dev ? "'self' ws://127.0.0.1:4173" : "'self'";
  if (dev) scripts.push("'unsafe-inline'");
  return [
    "default-src 'self'",
    `script-src ${scripts.join(' ')}`,
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "font-src 'self' data:",
    "media-src 'self' blob:",
    // Tone.js (in-page audio) runs its clock in a worker it builds from a blob of its own code.
    "worker-src 'self' blob:",
    `connect-src ${connect}`,
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

function policyPlugin(): Plugin {
  let dev = false;
  return {
    name: 'tessiro-policy',
    configResolved(config) {
      dev = config.command === 'serve';
    },
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        return html.replace('%TESSIRO_CSP%', contentSecurityPolicy(html, dev));
      },
    },
  };
}

export default defineConfig({
  // Absolute, so the page shell also loads under a route of its own router.
  base: '/',
  plugins: [react(), policyPlugin(), musicFontPlugin(), dependencyLicencesPlugin(fileURLToPath(new URL('.', import.meta.url)))],
  // Development runs only: the desktop program serves the compiled table otherwise.
  server: { host: '127.0.0.1', port: 4173, strictPort: true },
  preview: { host: '127.0.0.1', port: 4173, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: { polyfill: true },
    sourcemap: false,
    reportCompressedSize: false,
    // The main view with its stores and controls is one chunk by design.
    chunkSizeWarningLimit: 900,
  },
});
