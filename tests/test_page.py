#!/usr/bin/env python3
"""Tests of cyfry.html in a real browser, used as a person uses it: keys
typed into the page, its text read back.

Usage: test_page.py [unittest arguments] -- ENGINE ORIGIN PAGE SCREENSHOTS

ENGINE is chromium, firefox or webkit; ORIGIN is file, for the page opened
as a file, or http, for the page from a static server on 127.0.0.1. PAGE is
cyfry.html; the screenshots go into the folder SCREENSHOTS. Chromium and
WebKitGTK are driven by Selenium (Debian's python3-selenium, chromedriver,
WebKitWebDriver); Firefox by puppeteer-core over WebDriver BiDi, through
browser/firefox.mjs: the copy of it that CYFRY_FIREFOX_DRIVER in the
environment names, beside the node_modules that holds puppeteer-core.
CYFRY_AXE names axe-core's axe.min.js, the accessibility engine that the
page is checked with. The dark colour scheme comes from DevTools' media
emulation in Chromium, from a preference in Firefox, and from
MiniBrowser's --dark-mode in WebKitGTK.

The dialogue cases of test_cyfry.py's tables are typed in as a person
types them: those a keyboard can type, printable ASCII and Enter; input
that is not over with a line end is ended by Ctrl+D, as on a console.
"""

import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from urllib.parse import urlsplit

import test_cyfry
from harness import PROMPT, report, split_arguments, unittest_main

ENGINE = ORIGIN = PAGE = SCREENSHOTS = None
TIMEOUT = 30  # seconds; only a page that hangs gets near it
WAITING = "Program czeka na dane."
ENDED = "Program zakończył działanie z kodem\u00a0%d."
NETWORK = {"http", "https", "ws", "wss", "ftp", "file"}
# What axe checks: WCAG 2.0, 2.1 and 2.2 at levels A and AA, and its own
# best practices.
AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22a", "wcag22aa",
            "best-practice"]
# The boxes of what must be in view, against the viewport: the input line,
# the last line of output (its last character that is not a line end), the
# status and the buttons; null for what is not shown.
BOXES = """(() => {
    const box = (element) => {
        const r = element.getBoundingClientRect();
        return r.width || r.height ? [r.left, r.top, r.right, r.bottom] : null;
    };
    const screen = document.getElementById("screen");
    let last = null;
    const walker = document.createTreeWalker(screen, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.data.replace(/\\n+$/, "").length;
        if (at > 0) {
            const range = document.createRange();
            range.setStart(node, at - 1);
            range.setEnd(node, at);
            const r = range.getBoundingClientRect();
            last = [r.left, r.top, r.right, r.bottom];
        }
    }
    const view = document.documentElement;
    return {view: [view.clientWidth, view.clientHeight], last,
            line: box(document.getElementById("line")),
            status: box(document.getElementById("status")),
            end: box(document.getElementById("end")),
            again: box(document.getElementById("again"))};
})()"""
# The colours that the page is read by, as WCAG reckons their contrast.
COLOURS = """(() => {
    const rgb = (text) => text.match(/[\\d.]+/g).slice(0, 3).map(Number);
    const style = (id) => getComputedStyle(document.getElementById(id));
    const page = getComputedStyle(document.documentElement);
    const console = style("console");
    return {page: [rgb(page.color), rgb(page.backgroundColor)],
            console: [rgb(console.color), rgb(console.backgroundColor)],
            edge: rgb(console.borderTopColor),
            edgeWidth: parseFloat(console.borderTopWidth),
            dark: matchMedia("(prefers-color-scheme: dark)").matches};
})()"""


def chromium_arguments(profile):
    arguments = ["--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")  # Chromium refuses root otherwise
    return arguments


class Selenium:
    """Chromium or WebKitGTK, by WebDriver."""

    def __init__(self, engine, profile, scheme):
        from selenium import webdriver
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        self.actions, self.by, self.keys = ActionChains, By, Keys
        if engine == "chromium":
            from selenium.webdriver.chrome.service import Service
            options = webdriver.ChromeOptions()
            options.binary_location = shutil.which("chromium")
            for argument in chromium_arguments(profile):
                options.add_argument(argument)
            options.set_capability("goog:loggingPrefs",
                                   {"performance": "ALL"})
            self.driver = webdriver.Chrome(
                options=options,
                service=Service(shutil.which("chromedriver")))
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
                "features": [{"name": "prefers-color-scheme",
                              "value": scheme}]})
        else:
            # WebKitGTK's MiniBrowser has no headless mode here: the test
            # runs under xvfb-run, whose display it opens.
            options = webdriver.WebKitGTKOptions()
            options.add_argument("--automation")
            if scheme == "dark":
                options.add_argument("--dark-mode")
            self.driver = webdriver.WebKitGTK(
                executable_path=shutil.which("WebKitWebDriver"),
                options=options)
        self.driver.set_script_timeout(TIMEOUT)

    def open(self, url):
        self.seen = []
        self.requests()  # what came before the page: the start's own
        self.seen = []
        self.driver.get(url)

    def script(self, expression):
        return self.driver.execute_script("return (%s);" % expression)

    def focused(self):
        return self.driver.switch_to.active_element

    def run(self, source):
        self.driver.execute_script(source)

    def type(self, text):
        if text:  # WebDriver takes no empty text
            self.focused().send_keys(text)

    def press(self, key, ctrl=False, shift=False):
        key = {"Enter": self.keys.ENTER, "Tab": self.keys.TAB}.get(key, key)
        held = [modifier for modifier, down in [(self.keys.CONTROL, ctrl),
                                                (self.keys.SHIFT, shift)]
                if down]
        chain = self.actions(self.driver)
        for modifier in held:
            chain = chain.key_down(modifier)
        chain = chain.send_keys(key)
        for modifier in held:
            chain = chain.key_up(modifier)
        chain.perform()

    def tap(self, id):
        self.driver.find_element(self.by.ID, id).click()

    def size(self, width, height):
        if ENGINE == "chromium":
            # The viewport itself, as a phone's screen gives it.
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 1,
                "mobile": width < 600})
        else:
            # The window's size, the toolbar's height included; then
            # once more by what the viewport lacks. MiniBrowser's window
            # is never narrower than its toolbar (447 px here), so its
            # phone-sized view is that wide.
            self.driver.set_window_size(width, height)
            inner = self.script("[innerWidth, innerHeight]")
            self.driver.set_window_size(2 * width - inner[0],
                                        2 * height - inner[1])

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    def requests(self):
        """The URLs that the browser itself recorded requests for, where
        its driver gives that record: Chromium's network log."""
        if ENGINE != "chromium":
            return None
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                self.seen.append(message["params"]["request"]["url"])
        return self.seen

    def accessibility_tree(self):
        """Chromium's accessibility tree, as its DevTools give it; None in
        the engines whose drivers give none."""
        if ENGINE != "chromium":
            return None
        return self.driver.execute_cdp_cmd("Accessibility.getFullAXTree",
                                           {})["nodes"]

    def close(self):
        self.driver.quit()


class Firefox:
    """Firefox ESR, by puppeteer-core over WebDriver BiDi."""

    def __init__(self, profile, scheme):
        self.process = subprocess.Popen(
            ["node", os.environ["CYFRY_FIREFOX_DRIVER"],
             shutil.which("firefox-esr"), profile, scheme],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def call(self, command, **arguments):
        self.process.stdin.write(json.dumps(dict(arguments,
                                                 command=command)) + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise RuntimeError("the Firefox driver has ended")
        answer = json.loads(answer)
        if "error" in answer:
            raise RuntimeError(answer["error"])
        return answer["value"]

    def open(self, url):
        self.call("open", url=url)

    def script(self, expression):
        return self.call("script", source=expression)

    def run(self, source):
        self.call("script", source=source + "\n;null")

    def type(self, text):
        self.call("type", text=text)

    def press(self, key, ctrl=False, shift=False):
        self.call("press", key=key, ctrl=ctrl, shift=shift)

    def tap(self, id):
        self.call("tap", id=id)

    def size(self, width, height):
        self.call("size", width=width, height=height)

    def screenshot(self, path):
        self.call("screenshot", path=path)

    def requests(self):
        return self.call("requests")

    def accessibility_tree(self):
        return None

    def close(self):
        self.process.stdin.close()
        self.process.wait(TIMEOUT)


class Server(http.server.SimpleHTTPRequestHandler):
    """A plain static server, no special headers; it notes each request."""

    paths = []

    def do_GET(self):
        self.paths.append(self.path)
        super().do_GET()

    def log_message(self, *arguments):
        pass


class PageCase(unittest.TestCase):
    """One browser for the class, with the page open, in the light colour
    scheme or the dark one."""

    scheme = "light"

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        shutil.copy(PAGE, os.path.join(cls.folder, "cyfry.html"))
        cls.server = None
        if ORIGIN == "http":
            handler = functools.partial(Server, directory=cls.folder)
            cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                         handler)
            threading.Thread(target=cls.server.serve_forever,
                             daemon=True).start()
            cls.url = "http://127.0.0.1:%d/cyfry.html" % (
                cls.server.server_address[1])
        else:
            cls.url = "file://" + os.path.join(cls.folder, "cyfry.html")
        profile = os.path.join(cls.folder, "profile")
        os.mkdir(profile)
        if ENGINE == "firefox":
            cls.browser = Firefox(profile, cls.scheme)
        else:
            cls.browser = Selenium(ENGINE, profile, cls.scheme)
        cls.browser.open(cls.url)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        if cls.server:
            cls.server.shutdown()
            cls.server.server_close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def screen(self):
        """The text of the console's live region, as it stands."""
        return self.browser.script(
            "document.querySelector('[aria-live]').textContent")

    def status(self):
        return self.browser.script(
            "document.getElementById('status').textContent")

    def typed(self):
        """What the input field shows."""
        return self.browser.script("document.getElementById('line').value")

    def wait_for_status(self):
        """Waits until the page says that the program waits or has ended;
        returns what it says."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            status = self.status()
            if status == WAITING or status.startswith("Program zako"):
                return status
            time.sleep(0.02)
        self.fail("the page never said that the program waits or ended: %r"
                  % self.status())

    def wait_for_new_start(self):
        """Waits until the page shows a new run's prompt, and the wait."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if (self.screen(), self.status()) == (PROMPT, WAITING):
                return
            time.sleep(0.02)
        self.fail("no new start: %r, %r" % (self.screen(), self.status()))

    def run_again(self):
        """A new start by the button, then the wait for the prompt."""
        self.browser.tap("again")
        self.wait_for_new_start()

    def type_lines(self, text):
        """Types `text` as a person does: each line with Enter, the rest
        ended by Ctrl+D, until the program ends; returns what was typed."""
        typed = ""
        lines = text.split("\n")
        for i, line in enumerate(lines):
            self.browser.type(line)
            if i == len(lines) - 1:
                self.browser.press("d", ctrl=True)
            else:
                self.browser.press("Enter")
                line += "\n"
            typed += line
            if self.wait_for_status() != WAITING:
                break
        return typed


def typeable(stdin):
    return isinstance(stdin, bytes) and all(
        32 <= byte < 127 or byte == 10 for byte in stdin)


class TypedDialogue:
    """test_cyfry's dialogue cases, typed into the page; each shows the
    prompt, what was typed and the report, to the byte, and the end."""

    def assertDialogue(self, stdin, value, count):
        if not typeable(stdin):
            return  # for test_cyfry.py's runs, which feed bytes
        self.run_again()
        typed = self.type_lines(stdin.decode())
        self.assertEqual(self.status(), ENDED % 0)
        self.assertEqual(self.screen(),
                         PROMPT + typed + report(value, count))


class PageReadingRules(TypedDialogue, PageCase, test_cyfry.ReadingRules):
    pass


class PageDigitCount(TypedDialogue, PageCase, test_cyfry.DigitCount):
    pass


class Console(PageCase):
    """What the page's console does as a console would."""

    def setUp(self):
        self.run_again()

    def test_prompt_shows_and_the_program_waits(self):
        self.assertEqual(self.status(), WAITING)
        self.assertTrue(self.browser.script(
            "document.activeElement === document.getElementById('line')"
            " && document.activeElement.type === 'text'"))

    def test_typed_text_shows_before_enter(self):
        self.browser.type("-12x")
        self.assertEqual(self.typed(), "-12x")
        self.assertEqual(self.screen(), PROMPT)
        self.assertEqual(self.status(), WAITING)

    def test_blank_lines_keep_the_program_waiting(self):
        for line in ["", "   ", ""]:
            self.browser.type(line)
            self.browser.press("Enter")
            self.assertEqual(self.wait_for_status(), WAITING)
        self.assertEqual(self.screen(), PROMPT + "\n   \n\n")
        self.browser.type("  -45")
        self.browser.press("Enter")
        self.assertEqual(self.wait_for_status(), ENDED % 0)
        self.assertEqual(self.screen(),
                         PROMPT + "\n   \n\n  -45\n" + report(-45, 2))

    def test_ctrl_d_at_once_is_the_run_for_empty_input(self):
        self.browser.press("d", ctrl=True)
        self.assertEqual(self.wait_for_status(), ENDED % 0)
        self.assertEqual(self.screen(), PROMPT + report(0, 1))

    def test_the_button_ends_the_input(self):
        self.browser.type("77")
        self.browser.tap("end")
        self.assertEqual(self.wait_for_status(), ENDED % 0)
        self.assertEqual(self.screen(), PROMPT + "77" + report(77, 2))

    def test_run_again_by_keyboard_alone(self):
        # At the end the focus is on "Uruchom ponownie"; Enter presses it.
        self.browser.type("5")
        self.browser.press("Enter")
        self.assertEqual(self.wait_for_status(), ENDED % 0)
        self.assertEqual(self.browser.script("document.activeElement.id"),
                         "again")
        if ENGINE == "firefox":
            # Headless Firefox gives the focused button WebDriver BiDi's
            # keys but no click for Enter or Space; the focus is checked.
            self.browser.tap("again")
        else:
            self.browser.press("Enter")
        self.wait_for_new_start()
        self.browser.type("2147483648")
        self.browser.press("Enter")
        self.assertEqual(self.wait_for_status(), ENDED % 0)
        self.assertEqual(self.screen(),
                         PROMPT + "2147483648\n" + report(2147483647, 10))

    def test_letters_and_signs_are_typed_as_they_are(self):
        self.browser.type("ąę +8")
        self.browser.press("Enter")
        self.assertEqual(self.wait_for_status(), ENDED % 0)
        self.assertEqual(self.screen(), PROMPT + "ąę +8\n" + report(0, 1))


class Layout(PageCase):
    """The page on a phone's screen and on a computer's, with screenshots
    for a person to look at."""

    def test_fits_the_width_without_sideways_scrolling(self):
        self.run_again()
        self.browser.type("12345")
        self.browser.press("Enter")
        self.wait_for_status()
        os.makedirs(SCREENSHOTS, exist_ok=True)
        for width, height in [(360, 740), (1280, 800)]:
            with self.subTest(size="%dx%d" % (width, height)):
                self.browser.size(width, height)
                time.sleep(0.3)  # the new layout
                self.assertLessEqual(
                    self.browser.script(
                        "document.documentElement.scrollWidth"),
                    self.browser.script(
                        "document.documentElement.clientWidth"))
                self.browser.screenshot(os.path.join(
                    SCREENSHOTS, "%s-%s-%dx%d%s.png" % (
                        ENGINE, ORIGIN, width, height,
                        "-dark" if self.scheme == "dark" else "")))


class LayoutDark(Layout):
    scheme = "dark"


def in_view(box, view):
    left, top, right, bottom = box
    return left >= 0 and top >= 0 and right <= view[0] + 0.5 and \
        bottom <= view[1] + 0.5


class Phone(PageCase):
    """A phone's screen, with its keyboard open (360x400) and closed
    (360x740; WebKitGTK's window is never narrower than 447 px): the input
    and the last line of output in view at every step of a dialogue, and
    the status and the buttons once the program has ended, with no
    scrolling by the user. Screenshots of the end at both heights."""

    LINES = [""] * 12 + ["   ", "  +1234"]

    def assertInView(self, *names):
        boxes = self.browser.script(BOXES)
        for name in names:
            self.assertIsNotNone(boxes[name], "%s is not shown" % name)
            self.assertTrue(in_view(boxes[name], boxes["view"]),
                            "%s at %s, out of the view %s"
                            % (name, boxes[name], boxes["view"]))

    def test_input_last_line_status_and_buttons_stay_in_view(self):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        for height in (740, 400):
            with self.subTest(height=height):
                self.browser.size(360, height)
                time.sleep(0.3)  # the new layout
                self.run_again()
                self.assertInView("line", "last")
                for line in self.LINES:
                    self.browser.type(line)
                    self.assertInView("line", "last")
                    self.browser.press("Enter")
                    status = self.wait_for_status()
                    if status == WAITING:
                        self.assertInView("line", "last")
                self.assertEqual(status, ENDED % 0)
                self.assertTrue(self.screen().endswith(report(1234, 4)))
                self.assertInView("last", "status", "end", "again")
                self.browser.screenshot(os.path.join(
                    SCREENSHOTS, "%s-%s-%s-phone-360x%d.png"
                    % (ENGINE, ORIGIN, self.scheme, height)))


class PhoneDark(Phone):
    scheme = "dark"


def luminance(rgb):
    def linear(channel):
        channel /= 255
        return channel / 12.92 if channel <= 0.04045 else \
            ((channel + 0.055) / 1.055) ** 2.4
    r, g, b = map(linear, rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(one, other):
    lighter, darker = sorted([luminance(one), luminance(other)],
                             reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


class Accessible(PageCase):
    """axe-core's check of WCAG 2.2 A and AA and its best practices, on
    the page while the program waits and after it has ended; its
    "incomplete" results are printed for a person to judge."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        with open(os.environ["CYFRY_AXE"], encoding="utf-8") as file:
            cls.axe = file.read()

    def axe_results(self):
        """axe's violations and incomplete results, each as its rule, its
        summary and the elements it names."""
        if not self.browser.script("typeof axe !== 'undefined'"):
            self.browser.run(self.axe)
        return self.browser.script(
            "axe.run(document, {runOnly: {type: 'tag', values: %s}})"
            ".then((results) => [results.violations, results.incomplete]"
            ".map((found) => found.map((rule) => ({id: rule.id,"
            " help: rule.help, nodes: rule.nodes.map((node) =>"
            " node.target.join(' ') + ': ' + (node.failureSummary || ''))"
            "}))))" % json.dumps(AXE_TAGS))

    def assertAccessible(self, when):
        violations, incomplete = self.axe_results()
        for rule in incomplete:
            print("axe, %s, %s, %s: incomplete, %s: %s" % (
                ENGINE, self.scheme, when, rule["id"], rule["help"]),
                *rule["nodes"], sep="\n  ", file=sys.stderr)
        self.assertEqual(violations, [], "axe, %s, %s" % (self.scheme, when))

    def test_axe_finds_nothing_while_the_program_waits_and_after(self):
        self.assertEqual(self.browser.script(
            "matchMedia('(prefers-color-scheme: dark)').matches"),
            self.scheme == "dark")
        self.run_again()
        self.assertAccessible("while the program waits")
        self.browser.type("12")
        self.browser.press("Enter")
        self.assertEqual(self.wait_for_status(), ENDED % 0)
        self.assertAccessible("after the program ended")

    def test_a_button_without_its_label_fails_the_check(self):
        # The check itself, on a copy of the page made to fail it.
        with open(PAGE, encoding="utf-8") as file:
            page = file.read()
        broken = page.replace(">Uruchom ponownie</button>", "></button>")
        self.assertNotEqual(broken, page)
        path = os.path.join(self.folder, "unlabelled.html")
        with open(path, "w", encoding="utf-8") as file:
            file.write(broken)
        try:
            self.browser.open(self.url.replace("cyfry.html",
                                               "unlabelled.html"))
            self.wait_for_status()
            with self.assertRaises(self.failureException) as caught:
                self.assertAccessible("without the button's label")
            self.assertIn("button-name", str(caught.exception))
        finally:
            self.browser.open(self.url)

    def test_text_contrast_and_the_console_apart_from_the_page(self):
        colours = self.browser.script(COLOURS)
        self.assertEqual(colours["dark"], self.scheme == "dark")
        for part in ("page", "console"):
            with self.subTest(part=part):
                self.assertGreaterEqual(contrast(*colours[part]), 4.5)
        # Its edge against the page, as a control's boundary (3:1).
        edge = colours["edge"] if colours["edgeWidth"] > 0 else \
            colours["console"][1]
        self.assertGreaterEqual(contrast(edge, colours["page"][1]), 3)


class AccessibleDark(Accessible):
    scheme = "dark"


class Keyboard(PageCase):
    """The keyboard alone reaches every control, in the order they are
    read, and works each."""

    CONTROLS = ("[...document.querySelectorAll("
                "'a[href], button, input, select, textarea, [tabindex]')]"
                ".filter((e) => !e.disabled && e.tabIndex >= 0"
                " && e.getClientRects().length).map((e) => e.id)")

    def tab_order(self):
        """The controls that Tab reaches from the top of the page: the
        focus is put on the page's body first, where Tab starts from."""
        self.browser.script("document.body.setAttribute('tabindex', '-1')"
                            " || document.body.focus() || true")
        reached = []
        for _ in range(len(self.browser.script(self.CONTROLS))):
            self.browser.press("Tab")
            reached.append(self.browser.script("document.activeElement.id"))
        self.browser.script("document.body.removeAttribute('tabindex')"
                            " || true")
        return reached

    def test_tab_reaches_every_control_in_reading_order(self):
        self.run_again()
        controls = self.browser.script(self.CONTROLS)
        self.assertEqual(controls, ["line", "end", "again"])
        # The order read is the order seen: line by line, left to right.
        places = self.browser.script(
            "%s.map((id) => document.getElementById(id)"
            ".getBoundingClientRect()).map((r) => [Math.round(r.bottom),"
            " r.left])" % self.CONTROLS)
        self.assertEqual(places, sorted(places))
        self.assertEqual(self.tab_order(), controls)
        for _ in controls[1:]:  # back to the input line
            self.browser.press("Tab", shift=True)
        self.browser.press("d", ctrl=True)
        self.assertEqual(self.wait_for_status(), ENDED % 0)
        controls = self.browser.script(self.CONTROLS)
        self.assertEqual(controls, ["again"])
        self.assertEqual(self.tab_order(), controls)

    def test_each_control_works_from_the_keyboard(self):
        self.run_again()
        self.browser.press("Tab")  # from the input line, where focus is
        self.assertEqual(self.browser.script("document.activeElement.id"),
                         "end")
        self.browser.press("Tab", shift=True)
        self.assertEqual(self.browser.script("document.activeElement.id"),
                         "line")
        self.browser.type("77")
        self.browser.press("Tab")
        if ENGINE == "firefox":
            # As in Console: headless Firefox clicks no focused button on
            # a key; the focus is checked, the press is a click.
            self.browser.tap("end")
        else:
            self.browser.press(" ")
        self.assertEqual(self.wait_for_status(), ENDED % 0)
        self.assertEqual(self.screen(), PROMPT + "77" + report(77, 2))
        self.assertEqual(self.browser.script("document.activeElement.id"),
                         "again")


class LiveRegion(PageCase):
    """What the program writes, and the status, are each announced once:
    each in one live region, none inside another, each text added once;
    where the driver gives the accessibility tree (Chromium), by it too."""

    RECORD = """(() => {
        window.announced = [];
        for (const region of document.querySelectorAll(
                "[aria-live], [role=log], [role=status], [role=alert]")) {
            new MutationObserver((changes) => {
                for (const change of changes) {
                    for (const node of change.addedNodes) {
                        window.announced.push([region.id, node.textContent]);
                    }
                    if (change.type === "characterData") {
                        window.announced.push([region.id, change.target.data]);
                    }
                }
            }).observe(region, {childList: true, subtree: true,
                                characterData: true});
        }
        return true;
    })()"""

    def test_output_and_status_are_announced_once_each(self):
        self.run_again()
        self.assertEqual(self.browser.script(
            "[...document.querySelectorAll('[aria-live], [role=log],"
            " [role=status], [role=alert]')].filter((region) =>"
            " region.parentElement.closest('[aria-live], [role=log],"
            " [role=status], [role=alert]')).length"), 0,
            "a live region inside another")
        self.browser.script(self.RECORD)
        self.browser.type("5")
        self.browser.press("Enter")
        self.assertEqual(self.wait_for_status(), ENDED % 0)
        announced = {}
        for region, text in self.browser.script("window.announced"):
            announced[region] = announced.get(region, "") + text
        self.assertEqual(announced, {"screen": "5\n" + report(5, 1),
                                     "status": ENDED % 0})
        tree = self.browser.accessibility_tree()
        if tree is None:
            return
        nodes = {node["nodeId"]: node for node in tree}

        def live(node):
            return [p["value"]["value"] for p in node.get("properties", [])
                    if p["name"] == "live"]

        def regions(node):
            """The live regions that hold `node`, nearest first."""
            found = []
            while node:
                if live(node):
                    found.append((node["role"]["value"], live(node)[0]))
                node = nodes.get(node.get("parentId"))
            return found

        for text, region in [(report(5, 1), ("log", "polite")),
                             (ENDED % 0, ("status", "polite"))]:
            with self.subTest(text=text):
                holders = [node for node in tree
                           if node["role"]["value"] in ("StaticText", "text")
                           and text in node.get("name", {}).get("value", "")]
                self.assertEqual(len(holders), 1, holders)
                self.assertEqual(regions(holders[0]), [region])


class Network(PageCase):
    """The page asks nothing of any network, by the browser's own record
    where its driver gives it, by the engine's record of the page's
    fetches (Resource Timing) and by the server's."""

    def test_no_request_but_the_page(self):
        self.run_again()
        self.browser.type("1")
        self.browser.press("Enter")
        self.assertEqual(self.wait_for_status(), ENDED % 0)
        self.assertEqual(self.browser.script(
            "performance.getEntriesByType('resource').length"), 0)
        requests = self.browser.requests()
        if requests is not None:
            # The browser's own pages (chrome://) are no network's.
            others = [url for url in requests if url != self.url and
                      urlsplit(url).scheme in NETWORK]
            self.assertEqual(others, [], "\n".join(requests))
            if ORIGIN == "http":  # Firefox records no file: loads
                self.assertIn(self.url, requests)
        if self.server:
            self.assertEqual(set(Server.paths), {"/cyfry.html"})


def main():
    global ENGINE, ORIGIN, PAGE, SCREENSHOTS
    argv, (ENGINE, ORIGIN, PAGE, SCREENSHOTS) = split_arguments(
        ["ENGINE", "ORIGIN", "PAGE", "SCREENSHOTS"])
    PAGE = os.path.abspath(PAGE)
    if ENGINE not in ("chromium", "firefox", "webkit") or \
            ORIGIN not in ("file", "http"):
        sys.exit(__doc__.strip().splitlines()[2])
    unittest_main(argv)


if __name__ == "__main__":
    main()
