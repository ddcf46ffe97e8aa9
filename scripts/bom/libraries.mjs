// Prints the libraries that a bill of materials says are linked into its
// program, a line each: the Debian package and its version.
//
// usage: node scripts/bom/libraries.mjs FILE.cdx.json
import { readFile } from 'node:fs/promises';

if (process.argv.length !== 3) {
  console.error('usage: node scripts/bom/libraries.mjs FILE.cdx.json');
  process.exit(2);
}
const bom = JSON.parse(await readFile(process.argv[2], 'utf8'));
const program = (bom.components ?? []).find((c) => c['bom-ref'] === 'program');
for (const c of program?.components ?? []) {
  if (c.type === 'library') console.log(`${c.name} ${c.version}`);
}
