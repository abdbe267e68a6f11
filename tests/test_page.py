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
from cli import PROMPT, report, split_arguments

ENGINE = ORIGIN = PAGE = SCREENSHOTS = None
TIMEOUT = 30  # seconds; only a page that hangs gets near it
WAITING = "Program czeka na dane."
ENDED = "Program zakończył działanie (kod zakończenia: %d)."
NETWORK = {"http", "https", "ws", "wss", "ftp", "file"}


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

    def __init__(self, engine, profile):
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
        else:
            # WebKitGTK's MiniBrowser has no headless mode here: the test
            # runs under xvfb-run, whose display it opens.
            options = webdriver.WebKitGTKOptions()
            options.add_argument("--automation")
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

    def type(self, text):
        if text:  # WebDriver takes no empty text
            self.focused().send_keys(text)

    def press(self, key, ctrl=False):
        key = {"Enter": self.keys.ENTER, "Tab": self.keys.TAB}.get(key, key)
        chain = self.actions(self.driver)
        if ctrl:
            chain = chain.key_down(self.keys.CONTROL)
        chain = chain.send_keys(key)
        if ctrl:
            chain = chain.key_up(self.keys.CONTROL)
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

    def close(self):
        self.driver.quit()


class Firefox:
    """Firefox ESR, by puppeteer-core over WebDriver BiDi."""

    def __init__(self, profile):
        self.process = subprocess.Popen(
            ["node", os.environ["CYFRY_FIREFOX_DRIVER"],
             shutil.which("firefox-esr"), profile],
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

    def type(self, text):
        self.call("type", text=text)

    def press(self, key, ctrl=False):
        self.call("press", key=key, ctrl=ctrl)

    def tap(self, id):
        self.call("tap", id=id)

    def size(self, width, height):
        self.call("size", width=width, height=height)

    def screenshot(self, path):
        self.call("screenshot", path=path)

    def requests(self):
        return self.call("requests")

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
    """One browser for the class, with the page open."""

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
            cls.browser = Firefox(profile)
        else:
            cls.browser = Selenium(ENGINE, profile)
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
                    SCREENSHOTS, "%s-%s-%dx%d.png" % (ENGINE, ORIGIN, width,
                                                      height)))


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
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
