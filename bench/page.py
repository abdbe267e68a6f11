#!/usr/bin/env python3
"""Measures the page and its module: their sizes, and in each browser
engine the time from the start of loading cyfry.html to the prompt on
screen, with the program waiting for input.

Usage: page.py [--loads N] PAGE MODULE [ENGINE...]

PAGE is cyfry.html, MODULE the WASI module (cyfry.wasm); ENGINE is
chromium, firefox or webkit (all three by default), driven as
tests/test_page.py drives them; for Firefox, CYFRY_FIREFOX_DRIVER names
the copy of tests/browser/firefox.mjs beside its node_modules, and
WebKitGTK wants a display (xvfb-run). The time is the page's own
performance mark, set when the program first waits, after a load from a
file: address; the median of N loads. It only measures and prints; no
figure makes it fail.
"""

import argparse
import gzip
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))), "tests"))
import test_page  # noqa: E402


def kib(size):
    return "%.1f KiB" % (size / 1024)


def load_times(engine, url, loads, folder):
    test_page.ENGINE = engine
    if engine == "firefox":
        browser = test_page.Firefox(folder, "light")
    else:
        browser = test_page.Selenium(engine, folder, "light")
    times = []
    try:
        for _ in range(loads):
            browser.open(url)
            mark = None
            while mark is None:
                time.sleep(0.01)
                mark = browser.script(
                    "performance.getEntriesByName('cyfry-waits')[0]"
                    "?.startTime ?? null")
            times.append(mark)
    finally:
        browser.close()
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().split(
        "\n")[0])
    parser.add_argument("--loads", type=int, default=10)
    parser.add_argument("page")
    parser.add_argument("module")
    parser.add_argument("engines", nargs="*",
                        default=["chromium", "firefox", "webkit"])
    options = parser.parse_args()
    with open(options.module, "rb") as file:
        module = file.read()
    print("module %s: %s (%s gzipped)" % (
        os.path.basename(options.module), kib(len(module)),
        kib(len(gzip.compress(module, 9, mtime=0)))))
    print("page %s: %s" % (os.path.basename(options.page),
                           kib(os.path.getsize(options.page))))
    url = "file://" + os.path.abspath(options.page)
    for engine in options.engines:
        with tempfile.TemporaryDirectory() as folder:
            times = load_times(engine, url, options.loads, folder)
        print("%-8s load to prompt: median %.0f ms, least %.0f ms, most "
              "%.0f ms (%d loads)" % (engine, statistics.median(times),
                                      min(times), max(times), len(times)))


if __name__ == "__main__":
    main()
