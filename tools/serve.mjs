// Serves a folder of static files on the loopback address, for the browser
// build and its test.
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
      response.writeHead(200, {
        'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
        'Content-Length': stat.size,
        'Cache-Control': 'no-cache',
      });
      if (request.method === 'HEAD') response.end();
      else createReadStream(file).pipe(response);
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
