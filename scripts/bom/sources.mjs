// Checks that every component of each named bill of materials that is
// under an LGPL names the Debian source package and version it was built
// from, as a purl pkg:deb/debian/SOURCE@VERSION?arch=source among its
// ancestors, so that its exact source can be fetched. Prints what it found;
// exits 1 if any names none.
//
// usage: node scripts/bom/sources.mjs FILE.cdx.json...
import { readFile } from 'node:fs/promises';

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error('usage: node scripts/bom/sources.mjs FILE.cdx.json...');
  process.exit(2);
}

function* walk(components) {
  for (const c of components ?? []) {
    yield c;
    yield* walk(c.components);
  }
}

let status = 0;
for (const file of files) {
  const bom = JSON.parse(await readFile(file, 'utf8'));
  for (const c of walk(bom.components)) {
    const licences = (c.licenses ?? []).map((l) => l.expression ?? l.license?.id ?? '');
    if (!licences.some((l) => l.includes('LGPL'))) continue;
    const sources = (c.pedigree?.ancestors ?? [])
      .map((a) => a.purl ?? '')
      .filter((p) => /^pkg:deb\/debian\/[^@]+@[^?]+\?arch=source$/.test(p));
    if (sources.length === 0) {
      console.error(`${file}: ${c.name} ${c.version} (${licences.join(', ')}) names no source`);
      status = 1;
    } else {
      console.log(`${file}: ${c.name} ${c.version}: ${sources.join(' ')}`);
    }
  }
}
process.exit(status);
