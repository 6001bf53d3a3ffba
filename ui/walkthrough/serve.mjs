// A small server for the built page: every path that is no file answers with
// the page shell, as the desktop program's asset table does, and every answer
// carries the page's content security policy as a header.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png',
  '.svg': 'image/svg+xml', '.json': 'application/json', '.otf': 'font/otf', '.woff2': 'font/woff2', '.mp3': 'audio/mpeg',
};

function policyOf(html) {
  const m = /<meta http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(html);
  return m ? m[1] : "default-src 'self'";
}

/**
 * Serves the built page; with a samples folder, "/assets/samples/" is answered
 * from it (404 for what it lacks), as a browser preview serves its sample sets.
 */
export async function startServer(distDir, options = {}) {
  const root = resolve(distDir);
  const samples = options.samplesDir ? resolve(options.samplesDir) : null;
  const served = options.served ?? [];
  const shell = await readFile(join(root, 'index.html'), 'utf8');
  const policy = policyOf(shell);
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    let path = normalize(decodeURIComponent(url.pathname)).replace(/^\/+/, '');
    if (path.startsWith('assets/samples/')) {
      const sample = samples ? resolve(samples, path) : null;
      try {
        if (!sample || options.samplesOn?.() === false || !sample.startsWith(samples + '/') || !(await stat(sample)).isFile()) throw new Error('no sample');
        const data = await readFile(sample);
        served.push(path);
        res.writeHead(200, { 'Content-Type': 'audio/mpeg', 'Content-Security-Policy': policy });
        res.end(data);
      } catch {
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        res.end('not found');
      }
      return;
    }
    let file = resolve(root, path);
    let body;
    try {
      if (!file.startsWith(root + '/') || !(await stat(file)).isFile()) throw new Error('not a file');
      body = await readFile(file);
    } catch {
      file = join(root, 'index.html');
      body = Buffer.from(shell);
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Content-Security-Policy': policy });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}
