// Checks each named CycloneDX JSON file against the official schema of the
// specVersion it names, with the format's own library and its strict JSON
// validator (no property the schema does not define). Prints a line per
// file; exits 1 if any is not valid.
//
// usage: node scripts/bom/validate.mjs FILE.cdx.json...
import { readFile } from 'node:fs/promises';
import { Spec, Validation } from '@cyclonedx/cyclonedx-library';

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error('usage: node scripts/bom/validate.mjs FILE.cdx.json...');
  process.exit(2);
}
let status = 0;
for (const file of files) {
  const text = await readFile(file, 'utf8');
  const version = JSON.parse(text).specVersion;
  if (!Spec.SpecVersionDict[version]) {
    console.error(`${file}: not a CycloneDX version this checks: ${version}`);
    status = 1;
    continue;
  }
  const errors = await new Validation.JsonStrictValidator(version).validate(text);
  if (errors === null) {
    console.log(`${file}: valid CycloneDX ${version}`);
  } else {
    console.error(`${file}: not valid CycloneDX ${version}:\n${JSON.stringify(errors, null, 2)}`);
    status = 1;
  }
}
process.exit(status);
