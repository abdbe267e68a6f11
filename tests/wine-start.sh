#!/bin/sh
# Readies Wine for a test run: starts a wineserver for $WINEPREFIX that
# stays up until `wineserver -k` ends it, then makes the prefix if it is
# not there yet.
#
# Usage: wine-start.sh WINESERVER EMULATOR...
set -eu
server=$1
shift
mkdir -p "$WINEPREFIX"
# A server left over from a run that was cut short serves no one.
"$server" -k 2>/dev/null || true
# The server goes into the background; its descriptors must not keep
# CTest waiting for this test's output to end.
"$server" -p </dev/null >/dev/null 2>&1
if [ ! -f "$WINEPREFIX/system.reg" ]; then
	"$@" wineboot -i </dev/null >"$WINEPREFIX.log" 2>&1
fi
