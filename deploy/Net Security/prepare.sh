#!/bin/sh
# prepare.sh - local start program, run on the engineer's machine before the
# device scripts. Diag Client passes the product folder as the one argument
# (it may contain blanks). Notes the start of a session in tmp/session.log.

dir=${1:-.}
[ -d "$dir/tmp" ] || exit 0
printf '%s  start   %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$(basename "$dir")" >> "$dir/tmp/session.log"
exit 0
