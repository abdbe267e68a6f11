// Writes cyfry.html: the page's template with its style, and its script
// bundled by esbuild with the module inside, gzipped and in base64. The
// Content-Security-Policy allows that one script and that one style, by
// their hashes, and WebAssembly; nothing else, and nothing from elsewhere.
//
// Usage: node build-page.mjs NODE_MODULES TEMPLATE STYLE SCRIPT MODULE.gz
//        NOTICES TARBALL PAGE
//
// NOTICES are the notices of the libraries linked into the module, which
// the page names, and TARBALL the package that carries them beside it.
// The page is the same bytes from the same inputs, on any machine.
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

const [modules, template, style, script, module, notices, tarball, page] =
	process.argv.slice(2);
const esbuild = createRequire(join(resolve(modules), "..", "package.json"))("esbuild");

const result = esbuild.buildSync({
	entryPoints: [script],
	nodePaths: [modules],
	bundle: true,
	minify: true,
	format: "iife",
	target: ["es2020"],
	charset: "utf8",
	legalComments: "inline",
	write: false,
	metafile: true,
	define: {
		CYFRY_MODULE: JSON.stringify(readFileSync(module).toString("base64")),
	},
});
const bundled = result.outputFiles[0].text.trimEnd();

// The packages whose code the page carries, with their licences.
const packages = new Set();
for (const input of Object.keys(result.metafile.inputs)) {
	const name = input.match(/node_modules\/((?:@[^/]+\/)?[^/]+)\//);
	if (name) {
		packages.add(name[1]);
	}
}
const notice = [...packages].sort().map((name) => {
	const about = JSON.parse(readFileSync(join(modules, name,
		"package.json"), "utf8"));
	return `${name} ${about.version} (${about.license})`;
}).join(", ");
// The libraries linked into the module, as the list atop their notices
// gives them: the Debian package, its version, its licence and the files
// that the link took from it.
const libraries = [...readFileSync(notices, "utf8").matchAll(
	/^(\S+) (\S+)\n {2}Debian source package: .*\n {2}Licence: (.*)\n(?: {2}.*\n)*? {2}Linked from it: (.*)$/gm)]
	.map(([, name, version, licence, files]) =>
		`${name} ${version} (${licence}: ${files})`).join(", ");
if (!libraries) {
	throw new Error(`${notices} lists no library`);
}
const css = readFileSync(style, "utf8").trimEnd();
for (const [name, text] of [["script", bundled], ["style", css]]) {
	if (text.toLowerCase().includes("</" + name)) {
		throw new Error(`the ${name} would end its own element early`);
	}
}

function hash(text) {
	return "'sha256-" + createHash("sha256").update(text, "utf8")
		.digest("base64") + "'";
}
const csp = [
	"default-src 'none'",
	`script-src ${hash(bundled)} 'wasm-unsafe-eval'`,
	`style-src ${hash(css)}`,
	"img-src data:",
	"base-uri 'none'",
	"form-action 'none'",
].join("; ");
const html = readFileSync(template, "utf8")
	.replace("@CSP@", () => csp)
	.replace("@STYLE@", () => css)
	.replace("@SCRIPT@", () => bundled)
	.replace("@PACKAGES@", () => notice)
	.replace("@LIBRARIES@", () => libraries)
	.replace("@TARBALL@", () => tarball);
writeFileSync(page, html);
