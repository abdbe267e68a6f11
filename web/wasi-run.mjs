// Runs a WASI command module as a console program runs, on Node's
// node:wasi: its standard streams are this process's, its arguments follow
// the module's path, and its exit status is this process's.
//
// Usage: node --no-warnings wasi-run.mjs MODULE [ARGUMENT...]
import { readFile } from "node:fs/promises";
import { WASI } from "node:wasi";

const [path, ...args] = process.argv.slice(2);
const wasi = new WASI({
	version: "preview1",
	args: [path, ...args],
	env: {},
	returnOnExit: true,
});
const module = await WebAssembly.compile(await readFile(path));
// wasiImport, not getImportObject(), which Debian 12's Node 18 lacks.
const instance = await WebAssembly.instantiate(module,
	{ wasi_snapshot_preview1: wasi.wasiImport });
process.exitCode = wasi.start(instance);
