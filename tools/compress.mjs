// Writes a gzip and a brotli copy beside each file of the browser build's page
// (name.gz, name.br), at the build, so the server sends them as they are.
//   node tools/compress.mjs <folder>
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const COMPRESSED = new Set(['.html', '.js', '.wasm', '.data']);

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node tools/compress.mjs <folder>');
  process.exit(2);
}
for (const name of readdirSync(folder)) {
  const file = join(folder, name);
  if (!COMPRESSED.has(extname(name)) || !statSync(file).isFile()) continue;
  const data = readFileSync(file);
  writeFileSync(file + '.gz', gzipSync(data, { level: 9 }));
  writeFileSync(file + '.br', brotliCompressSync(data, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_SIZE_HINT]: data.length,
      [constants.BROTLI_PARAM_MODE]: extname(name) === '.wasm' || extname(name) === '.data'
        ? constants.BROTLI_MODE_GENERIC : constants.BROTLI_MODE_TEXT,
    },
  }));
}
