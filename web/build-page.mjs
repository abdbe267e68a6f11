// Writes cyfry.html: the page's template with its style, and its script
// bundled by esbuild with the module inside, gzipped and in base64. The
// Content-Security-Policy allows that one script and that one style, by
// their hashes, and WebAssembly; nothing else, and nothing from elsewhere.
//
// Usage: node build-page.mjs NODE_MODULES TEMPLATE STYLE SCRIPT MODULE.gz
//        BOM TARBALL PAGE
//
// BOM is the CycloneDX document of the libraries linked into the module,
// and TARBALL the package that carries it and their notices. The page
// holds its own document: the npm packages in its script, and the
// module's libraries. The page is the same bytes from the same inputs, on
// any machine.
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

const [modules, template, style, script, module, bom, tarball, page] =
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

// The packages whose code the page's script carries, with their
// licences, and the module's libraries.
const packages = new Set();
for (const input of Object.keys(result.metafile.inputs)) {
	const name = input.match(/node_modules\/((?:@[^/]+\/)?[^/]+)\//);
	if (name) {
		packages.add(name[1]);
	}
}
const linked = JSON.parse(readFileSync(bom, "utf8"));
if (linked.components.length === 0) {
	throw new Error(`${bom} lists no library`);
}
const carried = JSON.stringify({
	bomFormat: "CycloneDX",
	specVersion: "1.5",
	version: 1,
	metadata: linked.metadata,
	components: [...packages].sort().map((name) => {
		const about = JSON.parse(readFileSync(join(modules, name,
			"package.json"), "utf8"));
		return {
			type: "library",
			"bom-ref": name,
			name,
			version: about.version,
			licenses: [{ expression: about.license }],
			purl: `pkg:npm/${name.replace("@", "%40")}@${about.version}`,
		};
	}).concat(linked.components),
}, null, 1).replace(/</g, "\\u003c");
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
	.replace("@BOM@", () => carried)
	.replace("@TARBALL@", () => tarball);
writeFileSync(page, html);
