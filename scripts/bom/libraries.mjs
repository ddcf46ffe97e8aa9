// Prints the libraries that each named bill of materials says are linked
// into its program, a line each: the file, a tab, the Debian package and
// its version.
//
// usage: node scripts/bom/libraries.mjs FILE.cdx.json...
import { readFile } from 'node:fs/promises';

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error('usage: node scripts/bom/libraries.mjs FILE.cdx.json...');
  process.exit(2);
}
for (const file of files) {
  const bom = JSON.parse(await readFile(file, 'utf8'));
  const program = (bom.components ?? []).find((c) => c['bom-ref'] === 'program');
  for (const c of program?.components ?? []) {
    if (c.type === 'library') console.log(`${file}\t${c.name} ${c.version}`);
  }
}
