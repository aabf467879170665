// Serves a folder of static files on the loopback address, for the browser
// build and its test: each file as its brotli or gzip copy where the client
// accepts that coding and the copy is there, else as it is.
//   node tools/serve.mjs <folder> [port]     port 0 (the default) picks a free one
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',  // needed for the browser's streaming compile
  '.data': 'application/octet-stream',
};

// The precompressed copies beside a file (tools/compress.mjs), best first.
const ENCODINGS = [['br', '.br'], ['gzip', '.gz']];

// The codings an Accept-Encoding header allows: those it names with a q above
// 0, and with "*" those it does not name.
function accepted(header) {
  const q = new Map();
  for (const part of String(header || '').split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';').map((p) => p.trim());
    if (!name) continue;
    const given = params.find((p) => p.startsWith('q='));
    q.set(name, given === undefined ? 1 : Number(given.slice(2)) || 0);
  }
  return (coding) => (q.has(coding) ? q.get(coding) : q.get('*') ?? 0) > 0;
}

// The copy to send for `file`: the best coding the client accepts whose copy is
// a regular file no older than the file itself (a stale copy is never sent).
function pick(file, stat, header) {
  const accepts = accepted(header);
  for (const [coding, suffix] of ENCODINGS) {
    if (!accepts(coding)) continue;
    try {
      const copy = statSync(file + suffix);
      if (copy.isFile() && copy.mtimeMs >= stat.mtimeMs) return { path: file + suffix, size: copy.size, coding };
    } catch {
      // no such copy
    }
  }
  return { path: file, size: stat.size, coding: null };
}

// Starts the server; resolves to { server, url } once it listens.
export function serve(folder, port = 0) {
  const root = normalize(folder + sep);
  const server = createServer((request, response) => {
    let stat = null;
    let file = '';
    try {
      const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
      file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
      if (file.startsWith(root)) stat = statSync(file);
    } catch {
      // a malformed address or a missing file: answered below
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405).end();
    } else if (!stat || !stat.isFile()) {
      response.writeHead(404).end();
    } else {
      const body = pick(file, stat, request.headers['accept-encoding']);
      const headers = {
        'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
        'Content-Length': body.size,
        'Cache-Control': 'no-cache',
        'Vary': 'Accept-Encoding',
      };
      if (body.coding) headers['Content-Encoding'] = body.coding;
      response.writeHead(200, headers);
      if (request.method === 'HEAD') response.end();
      else createReadStream(body.path).pipe(response);
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [folder, port = '0'] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node tools/serve.mjs <folder> [port]');
    process.exit(2);
  }
  const { url } = await serve(folder, Number(port));
  console.log(`Quillbrook in the browser: ${url}  (Ctrl+C stops the server)`);
}
