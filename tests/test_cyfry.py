#!/usr/bin/env python3
"""End-to-end tests of cyfry, run as its users run it.

Usage: test_cyfry.py [unittest arguments] -- COMMAND...

COMMAND is how to start the program, an emulator in front of it if need be.
Each test starts it as a separate process, feeds its standard input and
compares its standard output byte for byte, and its exit status.
"""

import concurrent.futures
import os
import pty
import random
import select
import signal
import subprocess
import tempfile
import time
import unittest

import harness
from harness import TIMEOUT, run_tests

COMMAND = []
PROMPT = harness.PROMPT.encode("ascii")
INT_MAX = 2**31 - 1
INT_MIN = -(2**31)


def report(value, count):
    return harness.report(value, count).encode("ascii")


def run(stdin=b"", arguments=(), **kwargs):
    """Runs the program once on the given input; returns the finished run.

    Its output is caught in files rather than pipes: under Wine, helper
    processes that outlive the program inherit its descriptors, and a pipe
    would stay open until they too have gone.
    """
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        options = dict(stdout=out, stderr=err)
        options.update(kwargs)
        if isinstance(stdin, bytes):
            options["input"] = stdin
        else:
            options["stdin"] = stdin
        command = COMMAND + list(arguments)
        status = subprocess.run(command, timeout=TIMEOUT, **options).returncode
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(command, status, out.read(),
                                           err.read())


class DialogueCase(unittest.TestCase):
    def assertDialogue(self, stdin, value, count):
        """The run prints the prompt, then the report, and ends with 0."""
        result = run(stdin)
        # At once, so that a run that went wrong shows all it gave.
        self.assertEqual((result.stdout, result.stderr, result.returncode),
                         (PROMPT + report(value, count), b"", 0))

    def assertTable(self, cases):
        for stdin, value, count in cases:
            with self.subTest(stdin=stdin):
                self.assertDialogue(stdin, value, count)


class ReadingRules(DialogueCase):
    """What value each kind of input yields."""

    def test_blanks_before_the_number_are_skipped(self):
        self.assertTable([
            (b" 5\n", 5, 1),
            (b"\t5\n", 5, 1),
            (b"\n5\n", 5, 1),
            (b"\r5\n", 5, 1),
            (b"\v5\n", 5, 1),
            (b"\f5\n", 5, 1),
            (b"   +007abc\n", 7, 1),
            (b"\n\n \t\r\n\v\f-31\n", -31, 2),
        ])

    def test_windows_line_ends(self):
        self.assertTable([
            (b"42\r\n", 42, 2),
            (b"\r\n\r\n  42\r\n", 42, 2),
            (b" \t\r\n-7\r\n", -7, 1),
        ])

    def test_signs_and_leading_zeros(self):
        self.assertTable([
            (b"+5\n", 5, 1),
            (b"-5\n", -5, 1),
            (b"+0\n", 0, 1),
            (b"-0\n", 0, 1),
            (b"007\n", 7, 1),
            (b"-0042\n", -42, 2),
            (b"+00000000000000000000000012\n", 12, 2),
            (b"0" * 500 + b"42\n", 42, 2),
            (b"-00000000002147483648\n", INT_MIN, 10),
            (b"00000000002147483648\n", INT_MAX, 10),
        ])

    def test_reading_stops_before_what_cannot_continue_the_number(self):
        self.assertTable([
            (b"1,000\n", 1, 1),
            (b"12 34\n", 12, 2),
            (b"12\n34\n", 12, 2),
            (b"0x1F\n", 0, 1),
            (b"42abc\n", 42, 2),
            (b"3.99\n", 3, 1),
            (b"1e5\n", 1, 1),
            (b"7-3\n", 7, 1),
            (b"99+1\n", 99, 2),
            (b"123", 123, 3),  # end of input right behind the digits
        ])

    def test_values_at_and_just_inside_the_limits(self):
        self.assertTable([
            (b"2147483647\n", INT_MAX, 10),
            (b"2147483646\n", 2147483646, 10),
            (b"-2147483648\n", INT_MIN, 10),
            (b"-2147483647\n", -2147483647, 10),
        ])

    def test_values_beyond_the_limits_take_the_nearer_limit(self):
        self.assertTable([
            (b"2147483648\n", INT_MAX, 10),
            (b"4294967295\n", INT_MAX, 10),
            (b"4294967296\n", INT_MAX, 10),
            (b"9223372036854775807\n", INT_MAX, 10),
            (b"9223372036854775808\n", INT_MAX, 10),
            (b"18446744073709551616\n", INT_MAX, 10),
            (b"9" * 400 + b"\n", INT_MAX, 10),
            (b"-2147483649\n", INT_MIN, 10),
            (b"-4294967296\n", INT_MIN, 10),
            (b"-9223372036854775808\n", INT_MIN, 10),
            (b"-9223372036854775809\n", INT_MIN, 10),
            (b"-" + b"1" * 400 + b"\n", INT_MIN, 10),
            (b"9" * 50, INT_MAX, 10),  # end of input right behind the digits
            (b"-" + b"9" * 50, INT_MIN, 10),
        ])

    def test_no_digit_where_the_number_should_begin_gives_zero(self):
        self.assertTable([
            (b"abc\n", 0, 1),
            (b"abc", 0, 1),
            (b"x12\n", 0, 1),
            (b".5\n", 0, 1),
            (b"-\n", 0, 1),
            (b"+\n", 0, 1),
            (b"-", 0, 1),
            (b"- 5\n", 0, 1),
            (b"+ 5\n", 0, 1),
            (b"--5\n", 0, 1),
            (b"+-5\n", 0, 1),
            (b"\xa05\n", 0, 1),  # a no-break space is not a blank
            (b"\x855\n", 0, 1),  # nor is a next-line character
            (b"\x005\n", 0, 1),
            (b"\x00\xff", 0, 1),
        ])

    def test_input_that_ends_before_a_number_gives_zero(self):
        self.assertTable([
            (b"", 0, 1),
            (b"\n", 0, 1),
            (b"  \t\n\n\r\n", 0, 1),
            (b" \n\t", 0, 1),
        ])
        with open(os.devnull, "rb") as empty:
            self.assertDialogue(empty, 0, 1)


class DigitCount(DialogueCase):
    """How many digits each value has; the minus sign is no digit."""

    def test_count_at_both_signs(self):
        cases = [
            (0, 1),
            (7, 1), (-7, 1),
            (9, 1), (-9, 1),
            (10, 2), (-10, 2),
            (45, 2), (-45, 2),
            (99, 2), (-99, 2),
            (100, 3), (-100, 3),
            (2024, 4),
            (12345, 5),
            (999999999, 9), (-999999999, 9),
            (1000000000, 10), (-1000000000, 10),
            (1999999999, 10), (-1999999999, 10),
            (INT_MAX, 10), (INT_MIN + 1, 10), (INT_MIN, 10),
        ]
        self.assertTable([(b"%d\n" % v, v, n) for v, n in cases])


class WholeOutput(unittest.TestCase):
    """Everything the program writes, to the byte."""

    def test_prompt_and_report_on_one_line_with_no_line_break(self):
        result = run(b"12345\n")
        self.assertEqual(result.stdout, PROMPT + report(12345, 5))
        self.assertNotIn(b"\n", result.stdout)
        self.assertNotIn(b"\r", result.stdout)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_output_to_a_file_is_complete(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "out")
            with open(path, "wb") as out:
                result = run(b"-2147483648\n", stdout=out)
            with open(path, "rb") as out:
                self.assertEqual(out.read(), PROMPT + report(INT_MIN, 10))
            self.assertEqual(result.returncode, 0)

    def test_arguments_are_not_read(self):
        result = run(b"5\n", arguments=["--help", "99"])
        self.assertEqual(result.stdout, PROMPT + report(5, 1))
        self.assertEqual(result.returncode, 0)


def read_some(fd, wait):
    """What the program has written to fd within `wait` seconds, or b''."""
    ready, _, _ = select.select([fd], [], [], wait)
    if not ready:
        return b""
    try:
        return os.read(fd, 4096)
    except OSError:  # a pseudo-terminal whose other side has gone
        return b""


def read_output(fd, size=None):
    """Reads until `size` bytes have come, or to the end of the output."""
    data = b""
    deadline = time.monotonic() + TIMEOUT
    while (size is None or len(data) < size) and time.monotonic() < deadline:
        chunk = read_some(fd, deadline - time.monotonic())
        if not chunk:
            break
        data += chunk
    return data


class Dialogue(unittest.TestCase):
    """The program as met interactively: prompt first, then the wait."""

    QUIET = 1.0  # seconds in which a waiting program must write nothing

    def start(self, **kwargs):
        proc = subprocess.Popen(COMMAND, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                **kwargs)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.kill)
        return proc

    def finish(self, proc, typed):
        proc.stdin.write(typed)
        proc.stdin.close()
        rest = read_output(proc.stdout.fileno())
        self.assertEqual(proc.wait(TIMEOUT), 0)
        return rest

    def start_at_prompt(self):
        """Starts the program with nothing typed yet; waits for the prompt."""
        proc = self.start()
        self.assertEqual(read_output(proc.stdout.fileno(), len(PROMPT)),
                         PROMPT)
        return proc

    def assertStillWaiting(self, proc, typed):
        proc.stdin.write(typed)
        proc.stdin.flush()
        self.assertEqual(read_some(proc.stdout.fileno(), self.QUIET), b"")
        self.assertIsNone(proc.poll())

    def test_prompt_arrives_before_any_input_is_written(self):
        proc = self.start_at_prompt()
        self.assertEqual(self.finish(proc, b"2024\n"), report(2024, 4))

    def test_blank_lines_keep_the_program_waiting(self):
        proc = self.start_at_prompt()
        self.assertStillWaiting(proc, b"\n\n  \t\n")
        self.assertEqual(self.finish(proc, b"  7\n"), report(7, 1))

    def test_a_number_without_enter_waits_for_the_end_of_input(self):
        # Digits may still follow, so the number is not over yet.
        proc = self.start_at_prompt()
        self.assertStillWaiting(proc, b"12")
        self.assertEqual(self.finish(proc, b"34"), report(1234, 4))


class Terminal(unittest.TestCase):
    """The bytes a terminal gets, through a pseudo-terminal. For the Linux
    programs: Wine's console writes escape sequences of its own there, and
    test_screen.py checks what a person sees instead."""

    def type_on_terminal(self, lines):
        """Types each line with Enter, each once the screen has settled;
        returns all that the terminal showed."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        proc = subprocess.Popen(COMMAND, stdin=slave, stdout=slave,
                                stderr=subprocess.PIPE, close_fds=True)
        os.close(slave)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.kill)
        screen = read_output(master, len(PROMPT))
        for line in lines:
            os.write(master, line + b"\n")
            screen += read_output(master, len(line) + 2)  # the echo
        screen += read_output(master)
        self.assertEqual(proc.wait(TIMEOUT), 0)
        self.assertEqual(proc.stderr.read(), b"")
        return screen

    def test_terminal_dialogue(self):
        self.assertEqual(
            self.type_on_terminal([b"2024"]),
            PROMPT + b"2024\r\n" + report(2024, 4))

    def test_terminal_empty_lines_before_the_number(self):
        self.assertEqual(
            self.type_on_terminal([b"", b"   ", b"-45"]),
            PROMPT + b"\r\n   \r\n-45\r\n" + report(-45, 2))


class ExitStatus(unittest.TestCase):
    """0 for every run whose output arrived, 1 when it could not, SIGPIPE
    when its reader had gone."""

    def test_output_to_a_full_disk_fails(self):
        with open("/dev/full", "wb") as full:
            result = run(b"2024\n", stdout=full)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"")

    def test_standard_output_that_cannot_be_written_fails(self):
        # Opened for reading only, every write to it fails as to a closed
        # one. A closed descriptor 1 itself would be taken by the first
        # file that something preloaded into the program opens.
        with open(os.devnull, "rb") as read_only:
            result = run(b"2024\n", stdout=read_only)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"")

    def test_output_to_a_pipe_without_reader_ends_by_sigpipe(self):
        # As Unix tools do. Windows has no signals, and WASI none that
        # reaches the module (its host, Node, ignores SIGPIPE): there the
        # failed write gives 1 like any other.
        with open(COMMAND[-1], "rb") as program:
            magic = program.read(4)
        no_signals = magic[:2] == b"MZ" or magic == b"\0asm"
        reader, writer = os.pipe()
        os.close(reader)
        try:
            result = run(b"2024\n", stdout=writer)
        finally:
            os.close(writer)
        self.assertEqual(result.returncode,
                         1 if no_signals else -signal.SIGPIPE)
        self.assertEqual(result.stderr, b"")

    def test_unreadable_input_still_reports_and_succeeds(self):
        # Input that cannot be read reads as no input at all.
        result = run(stdin=None, preexec_fn=lambda: os.close(0))
        self.assertEqual(result.stdout, PROMPT + report(0, 1))
        self.assertEqual(result.returncode, 0)


BLANKS = b" \t\n\r\v\f"


def model(data):
    """The value the reading rules give for `data`, worked out on its own."""
    i = 0
    while i < len(data) and data[i] in BLANKS:
        i += 1
    negative = data[i:i + 1] == b"-"
    if data[i:i + 1] in (b"+", b"-"):
        i += 1
    j = i
    while j < len(data) and data[j:j + 1].isdigit():
        j += 1
    if j == i:
        return 0
    value = -int(data[i:j]) if negative else int(data[i:j])
    return max(INT_MIN, min(INT_MAX, value))


def random_input(rng):
    def blanks():
        return bytes(rng.choice(BLANKS) for _ in range(rng.randrange(4)))

    def digits():
        kind = rng.randrange(5)
        if kind == 0:
            near = rng.choice([2**31, 2**32, 2**63, 2**64])
            value = near + rng.randrange(-3, 4)
        elif kind == 1:
            value = rng.randrange(10**rng.randrange(1, 12))
        elif kind == 2:
            return b"0" * rng.randrange(1, 15) + b"%d" % rng.randrange(10**6)
        elif kind == 3:
            return bytes(rng.choice(b"0123456789")
                         for _ in range(rng.randrange(1, 40)))
        else:
            return b""
        return b"%d" % value

    def junk():
        return bytes(rng.choice(b"abcxyzXE+-.,;:/_#$%'\"()0123456789 \t\n")
                     for _ in range(rng.randrange(6)))

    return (blanks() + rng.choice([b"", b"", b"+", b"-", b"--", b"+-", b"x"])
            + digits() + junk() + rng.choice([b"", b"\n", b"\r\n"]))


class Differential(unittest.TestCase):
    """Seeded random inputs against a model of the reading rules."""

    SEED = 20261216
    CASES = 300

    def test_random_inputs_match_the_model(self):
        rng = random.Random(self.SEED)
        inputs = [random_input(rng) for _ in range(self.CASES)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(run, inputs))
        for stdin, result in zip(inputs, results):
            with self.subTest(stdin=stdin):
                value = model(stdin)
                count = len(str(abs(value)))
                self.assertEqual(
                    (result.stdout, result.stderr, result.returncode),
                    (PROMPT + report(value, count), b"", 0))

    def test_model_agrees_with_worked_examples(self):
        # Guards the model itself, so a mistake in it cannot hide one in
        # the program.
        for stdin, value in [(b" +007abc", 7), (b"12 34", 12), (b"1,000", 1),
                             (b"0x1F", 0), (b"-", 0), (b"", 0),
                             (b"99999999999", INT_MAX),
                             (b"\f-2147483649", INT_MIN), (b"-0", 0)]:
            with self.subTest(stdin=stdin):
                self.assertEqual(model(stdin), value)


if __name__ == "__main__":
    run_tests(COMMAND)
