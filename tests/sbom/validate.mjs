// Validates a CycloneDX 1.5 JSON document with CycloneDX's own library,
// against the format's strict schema; prints the errors, and ends with 1,
// when it is not valid.
//
// Usage: node validate.mjs NODE_MODULES BOM
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

const [modules, bom] = process.argv.slice(2);
const { Validation } = createRequire(join(resolve(modules), "..",
	"package.json"))("@cyclonedx/cyclonedx-library");
// The format's version, as the library names its schemas.
const validator = new Validation.JsonStrictValidator("1.5");
const errors = await validator.validate(readFileSync(bom, "utf8"));
if (errors !== null) {
	console.error(JSON.stringify(errors, null, 1));
	process.exit(1);
}
