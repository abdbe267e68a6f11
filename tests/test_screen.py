#!/usr/bin/env python3
"""The dialogue as a person sees it: cyfry in a real terminal, tmux.

Usage: test_screen.py [unittest arguments] -- COMMAND...

Each test starts the program in a detached tmux session of a fixed size,
types with send-keys as a person types, and reads the screen with
capture-pane and the cursor with display-message. It waits, with a
deadline, until the screen shows what it should. The program runs under a
shell that prints its exit status right behind its output once it ends, as
the next output of a shell would follow it, and then waits to be ended.
The tmux server lives no longer than the test: it is ended as soon as the
test closes a pipe that it holds, or is itself ended, whatever the program
is doing then.
"""

import os
import shutil
import subprocess
import tempfile
import termios
import time
import unittest

from harness import PROMPT, TIMEOUT, report, require, run_tests

COMMAND = []
QUIET = 1.0  # seconds in which a waiting program must change nothing
WIDTH, HEIGHT = 80, 24

# The shell that runs the program: once it ends, its exit status follows on
# the screen, and the pane stays for its last screen to be read. Beside it
# waits a watchdog, which ends the tmux server once the test no longer
# holds the pipe `alive`, so that nothing outlives a test that was cut off.
SHELL = """alive=$1 tmux=$2 socket=$3
shift 3
{ cat <"$alive"; "$tmux" -S "$socket" kill-server
} </dev/null >/dev/null 2>&1 &
"$@"; printf "[exit %d]" $?; wait"""


def windows():
    """Whether the program is a Windows one, run under Wine."""
    return COMMAND[-1].lower().endswith(".exe")


def ended(status):
    """What the shell shows once the program has ended with `status`."""
    return "[exit %d]" % status


class Screen(unittest.TestCase):
    def setUp(self):
        tmux = shutil.which("tmux")
        if tmux is None:
            self.fail("tmux is not installed")
        folder = tempfile.mkdtemp(prefix="cyfry-screen-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        self.socket = os.path.join(folder, "tmux")
        alive = os.path.join(folder, "alive")
        os.mkfifo(alive)
        # Read and write: the open does not wait for a reader, and the
        # watchdog's read ends when this, the only writer, is closed.
        holder = os.open(alive, os.O_RDWR)
        self.addCleanup(self.tmux, "kill-server", check=False)
        self.addCleanup(os.close, holder)
        self.env = dict(os.environ)
        self.env.pop("TMUX", None)
        self.tmux("-f", os.devnull, "new-session", "-d",
                  "-x", str(WIDTH), "-y", str(HEIGHT),
                  "sh", "-c", SHELL, "sh", alive, tmux, self.socket,
                  *COMMAND)

    def tmux(self, *arguments, check=True):
        return subprocess.run(["tmux", "-S", self.socket, *arguments],
                              env=self.env, capture_output=True, text=True,
                              check=check).stdout

    def screen(self):
        """The screen's lines, trailing blanks dropped, without the empty
        lines at its foot."""
        lines = self.tmux("capture-pane", "-p").split("\n")[:HEIGHT]
        while lines and lines[-1] == "":
            lines.pop()
        return lines

    def cursor(self):
        x, y = self.tmux("display-message", "-p",
                         "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def type(self, text):
        """Types `text`, then Enter."""
        if text:
            self.tmux("send-keys", "-l", text)
        self.tmux("send-keys", "Enter")

    def wait_for_prompt(self):
        """Waits until the prompt stands alone, the cursor behind it, and
        the program reads what is typed."""
        self.wait_for([PROMPT.rstrip()], (len(PROMPT), 0))
        if windows():
            # Wine's console takes the terminal over, its echo included,
            # only once the program reads, a moment after the prompt. A key
            # typed before would be echoed twice: by the terminal, then by
            # Wine's console.
            self.wait_until_the_terminal_stops_echoing()

    def wait_until_the_terminal_stops_echoing(self):
        tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()
        terminal = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, terminal)
        deadline = time.monotonic() + TIMEOUT
        while True:
            flags = termios.tcgetattr(terminal)[3]
            if not flags & termios.ECHO:
                return
            if time.monotonic() > deadline:
                self.fail("the terminal %s still echoes what is typed" % tty)
            time.sleep(0.01)

    def wait_for(self, lines, cursor=None):
        """Waits until the screen shows `lines`, and the cursor stands at
        `cursor` if one is given."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            seen = (self.screen(), self.cursor() if cursor else None)
            if seen == (lines, cursor):
                return
            if time.monotonic() > deadline:
                self.assertEqual(seen, (lines, cursor))
            time.sleep(0.05)

    def assertWaiting(self, lines, cursor):
        """The screen shows `lines` and stays so while nothing is typed:
        the program is still waiting, since no exit status has come."""
        self.wait_for(lines, cursor)
        time.sleep(QUIET)
        self.assertEqual((self.screen(), self.cursor()), (lines, cursor))

    def test_prompt_waits_with_the_cursor_behind_its_blank(self):
        self.assertWaiting([PROMPT.rstrip()], (len(PROMPT), 0))

    def test_typed_number_then_report_on_the_next_line(self):
        self.wait_for_prompt()
        self.type("  -0042")
        self.wait_for([
            PROMPT + "  -0042",
            report(-42, 2) + ended(0),
        ])

    def test_empty_enter_keeps_the_program_waiting(self):
        self.wait_for_prompt()
        self.type("")
        self.assertWaiting([PROMPT.rstrip()], (0, 1))
        self.type("2147483648")
        self.wait_for([
            PROMPT.rstrip(),
            "2147483648",
            report(2147483647, 10) + ended(0),
        ])

    def skip_on_windows(self):
        # A Windows console ends the input by Ctrl+Z, then Enter, at the
        # start of a line. Wine's console, the one this test can drive,
        # drops the Ctrl+Z and passes the Enter on as an empty line, so it
        # cannot show that; the texts say it, and no test here can.
        if windows():
            self.skipTest("Ctrl+D ends the input at a Linux terminal, not "
                          "in the Windows program's console; Ctrl+Z, "
                          "which does, Wine's console drops")

    def test_ctrl_d_at_the_prompt_ends_the_input_as_empty_input(self):
        self.skip_on_windows()
        self.wait_for_prompt()
        self.tmux("send-keys", "C-d")
        self.wait_for([PROMPT + report(0, 1) + ended(0)])

    def test_ctrl_d_ends_the_input_only_at_the_start_of_a_line(self):
        # Behind typed text it hands that text over, with no line end;
        # a second one, now at the start, ends the input.
        self.skip_on_windows()
        self.wait_for_prompt()
        self.tmux("send-keys", "-l", "77")
        self.tmux("send-keys", "C-d")
        self.assertWaiting([PROMPT + "77"], (len(PROMPT) + 2, 0))
        self.tmux("send-keys", "C-d")
        self.wait_for([PROMPT + "77" + report(77, 2) + ended(0)])

    def test_entry_that_is_not_a_number(self):
        self.wait_for_prompt()
        self.type("abc")
        self.wait_for([
            PROMPT + "abc",
            report(0, 1) + ended(0),
        ])


if __name__ == "__main__":
    require("tmux", "tmux", "the screen tests")
    run_tests(COMMAND)
