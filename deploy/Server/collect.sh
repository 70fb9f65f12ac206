#!/bin/sh
# collect.sh - local finish program, run on the engineer's machine after the
# result files have been downloaded. Diag Client passes the product folder as
# the one argument (it may contain blanks). Lists the downloaded copies in
# result/ into tmp/session.log.

dir=${1:-.}
[ -d "$dir/tmp" ] || exit 0
log=$dir/tmp/session.log
{
    printf '%s  finish  %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$(basename "$dir")"
    if [ -d "$dir/result" ]; then
        ls -l "$dir/result" 2>/dev/null | sed 's/^/    /'
    else
        echo "    (no result folder)"
    fi
} >> "$log"
exit 0
