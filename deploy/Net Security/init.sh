#!/bin/bash
# init.sh - readiness check of a device before a diagnostic run. Read-only.
#
# Called as: bash init.sh <archive password> "<run information>"
# $1, the archive password, is not used here and is dropped unread.
# Reports whether the device offers what the diagnostic scripts rely on:
# a writable /tmp with some free space and the usual inspection commands.
# The scripts cope without any of these commands; they only show less.

set -u
export LC_ALL=C
shift                       # archive password: never printed, never stored
NEED_KB=10240
PROBLEMS=0

echo "==== Device readiness ===="
echo "bash:   ${BASH_VERSION:-?}"
echo "kernel: $(uname -sr 2>/dev/null || echo ?)"
echo "user:   $(id -un 2>/dev/null || echo ?) (uid $(id -u 2>/dev/null || echo ?))"

if [ -d /tmp ] && [ -w /tmp ]; then
    FREE_KB=$(df -Pk /tmp 2>/dev/null | awk 'NR == 2 {print $4}')
    echo "/tmp:   writable, ${FREE_KB:-?} kB free"
    if [ -n "$FREE_KB" ] && [ "$FREE_KB" -lt "$NEED_KB" ]; then
        echo "PROBLEM: less than $NEED_KB kB free in /tmp"; PROBLEMS=$((PROBLEMS + 1))
    fi
else
    echo "PROBLEM: /tmp is missing or not writable"; PROBLEMS=$((PROBLEMS + 1))
fi

MISSING=
for c in uname df free lscpu lsblk dmesg journalctl ip ss nproc awk sed grep; do
    command -v "$c" >/dev/null 2>&1 || MISSING="$MISSING $c"
done
echo "missing commands:${MISSING:- none}"

if [ "$PROBLEMS" -eq 0 ]; then echo "ready"; else echo "not ready ($PROBLEMS problems)"; fi
exit 0
