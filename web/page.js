// The console of cyfry.html: runs the WASI module that the page carries,
// shows what it writes, and gives it what the user types, a line at a time.
//
// browser_wasi_shim is the WASI system interface, asyncify-wasm lets the
// module wait inside fd_read for a promise. What is written here by hand is
// the console itself, which no library fits: a line editor of one input
// field whose lines become the module's standard input.
import { ConsoleStdout, Fd, WASI, WASIProcExit, wasi } from "@bjorn3/browser_wasi_shim";
import * as Asyncify from "asyncify-wasm";

// The module, Asyncify'd, gzipped and in base64; the build puts it here.
/* global CYFRY_MODULE */

const screen = document.getElementById("screen");
const line = document.getElementById("line");
const status = document.getElementById("status");
const endButton = document.getElementById("end");
const againButton = document.getElementById("again");

// Standard input: the lines sent so far, and whether it has ended. A read
// with nothing there waits for the next line, or for the end.
class Input extends Fd {
	constructor() {
		super();
		this.pending = new Uint8Array(0);
		this.ended = false;
		this.wake = null;
	}

	waiting() {
		return this.pending.length === 0 && !this.ended;
	}

	arrived() {
		return new Promise((resolve) => {
			this.wake = resolve;
		});
	}

	give(bytes, end) {
		const joined = new Uint8Array(this.pending.length + bytes.length);
		joined.set(this.pending);
		joined.set(bytes, this.pending.length);
		this.pending = joined;
		this.ended = this.ended || end;
		if (this.wake) {
			const wake = this.wake;
			this.wake = null;
			wake();
		}
	}

	fd_read(size) {
		const data = this.pending.slice(0, size);
		this.pending = this.pending.slice(data.length);
		return { ret: wasi.ERRNO_SUCCESS, data };
	}

	fd_fdstat_get() {
		const fdstat = new wasi.Fdstat(wasi.FILETYPE_CHARACTER_DEVICE, 0);
		fdstat.fs_rights_base = BigInt(wasi.RIGHTS_FD_READ);
		return { ret: wasi.ERRNO_SUCCESS, fdstat };
	}
}

async function unpack(base64) {
	const packed = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
	const stream = new Blob([packed]).stream()
		.pipeThrough(new DecompressionStream("gzip"));
	return WebAssembly.compile(await new Response(stream).arrayBuffer());
}

const compiled = unpack(CYFRY_MODULE);
let run = null; // the input of the run under way, while it takes input

// Each new line pushes the input down; on a phone with its keyboard open
// that is soon below the fold, so it is brought back into view.
function show(text) {
	screen.append(text);
	if (!line.disabled) {
		line.scrollIntoView({ block: "nearest" });
	}
}

function say(text) {
	status.textContent = text;
}

// What the user typed goes to the screen as a console echoes it, then to
// the program; `end` ends its input there.
function send(end) {
	if (!run || run.ended) {
		return;
	}
	const text = line.value + (end ? "" : "\n");
	line.value = "";
	show(text);
	say("");
	run.give(new TextEncoder().encode(text), end);
	if (end) {
		line.disabled = true;
		endButton.disabled = true;
	}
}

async function start() {
	const input = new Input();
	run = input;
	screen.textContent = "";
	line.value = "";
	line.disabled = false;
	endButton.disabled = false;
	say("Uruchamianie…");
	const decoder = new TextDecoder();
	const output = new ConsoleStdout((bytes) => {
		if (run === input) {
			show(decoder.decode(bytes, { stream: true }));
		}
	});
	const shim = new WASI(["cyfry"], [], [input, output, output]);
	const read = shim.wasiImport.fd_read;
	const imports = {
		wasi_snapshot_preview1: {
			...shim.wasiImport,
			fd_read(fd, ...rest) {
				if (fd !== 0 || !input.waiting()) {
					return read(fd, ...rest);
				}
				if (run === input) {
					say("Program czeka na dane.");
					// For bench/page.py: when the prompt was on screen.
					performance.mark("cyfry-waits");
				}
				return input.arrived().then(() => read(fd, ...rest));
			},
		},
	};
	const instance = await Asyncify.instantiate(await compiled, imports);
	shim.inst = instance;
	if (run === input) {
		line.focus();
	}
	let code = 0;
	try {
		await instance.exports._start();
	} catch (error) {
		if (!(error instanceof WASIProcExit)) {
			throw error;
		}
		code = error.code;
	}
	if (run !== input) {
		return; // a new start came meanwhile
	}
	run = null;
	line.disabled = true;
	endButton.disabled = true;
	say(`Program zakończył działanie z kodem\u00a0${code}.`);
	againButton.focus();
}

function begin() {
	start().catch((error) => {
		run = null;
		say(`Błąd: ${error}`);
	});
}

line.addEventListener("keydown", (event) => {
	if (event.key === "Enter") {
		event.preventDefault();
		send(false);
	} else if (event.ctrlKey && (event.key === "d" || event.key === "D")) {
		event.preventDefault();
		send(true);
	}
});
endButton.addEventListener("click", () => send(true));
againButton.addEventListener("click", begin);
// A tap anywhere on the console brings up the keyboard.
document.getElementById("console").addEventListener("click", () => {
	if (!line.disabled) {
		line.focus();
	}
});
begin();
