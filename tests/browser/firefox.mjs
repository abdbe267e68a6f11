// Firefox for test_page.py: puppeteer-core drives a headless Firefox over
// WebDriver BiDi (Debian has no geckodriver), and this script takes the
// test's commands on standard input, one JSON object a line, and answers
// each with one JSON line on standard output: {"value": ...} or
// {"error": "..."}. Every request that the browser starts is recorded.
//
// Usage: node firefox.mjs FIREFOX PROFILE light|dark
import { createInterface } from "node:readline";
import puppeteer from "puppeteer-core";

const [executablePath, userDataDir, scheme] = process.argv.slice(2);
const browser = await puppeteer.launch({
	browser: "firefox",
	executablePath,
	userDataDir,
	headless: true,
	protocolTimeout: 60000,
	extraPrefsFirefox: {
		// No update checks, telemetry or studies of its own.
		"app.update.enabled": false,
		"network.captive-portal-service.enabled": false,
		"network.connectivity-service.enabled": false,
		"toolkit.telemetry.enabled": false,
		"datareporting.policy.dataSubmissionEnabled": false,
		"browser.safebrowsing.update.enabled": false,
		// A headless window never gets the focus, and an unfocused
		// page takes no Enter on a button: as if it had.
		"focusmanager.testmode": true,
		// The colour scheme that pages are told the user prefers.
		"layout.css.prefers-color-scheme.content-override": scheme === "dark" ? 0 : 1,
	},
});
const page = (await browser.pages())[0] || await browser.newPage();
const requests = [];
page.on("request", (request) => requests.push(request.url()));

const commands = {
	async open({ url }) {
		await page.goto(url);
		await page.bringToFront();
	},
	async script({ source }) {
		return page.evaluate(source);
	},
	async type({ text }) {
		await page.keyboard.type(text);
	},
	async press({ key, ctrl, shift }) {
		const held = [];
		if (ctrl) {
			held.push("Control");
		}
		if (shift) {
			held.push("Shift");
		}
		for (const modifier of held) {
			await page.keyboard.down(modifier);
		}
		await page.keyboard.press(key);
		for (const modifier of held.reverse()) {
			await page.keyboard.up(modifier);
		}
	},
	async tap({ id }) {
		await page.click("#" + id);
	},
	async size({ width, height }) {
		await page.setViewport({ width, height });
	},
	async screenshot({ path }) {
		await page.screenshot({ path });
	},
	async requests() {
		return requests;
	},
};

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
	const { command, ...rest } = JSON.parse(line);
	let answer;
	try {
		answer = { value: (await commands[command](rest)) ?? null };
	} catch (error) {
		answer = { error: String(error) };
	}
	process.stdout.write(JSON.stringify(answer) + "\n");
}
await browser.close();
