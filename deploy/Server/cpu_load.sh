#!/bin/bash
# cpu_load.sh - short, bounded CPU load with before/after readings. Changes nothing.
#
# Called by Diag Client as:
#   bash cpu_load.sh <archive password> "<run information>" [--seconds N] [--workers N] [--summary NAME]
# $1, the archive password, is not used here and is dropped unread.
# --seconds N     length of the load in seconds (1-600, default 5)
# --workers N     busy loops to run side by side (1 to the number of CPUs, default all CPUs)
# --summary NAME  also writes a key=value summary to /tmp/diag-results/NAME
# The busy loops are plain shell arithmetic; they are stopped when the time is
# up and also when the script is interrupted.

set -u
export LC_ALL=C
shift                       # archive password: never printed, never stored
RUN_INFO=${1-}
[ $# -gt 0 ] && shift
OUT_DIR=/tmp/diag-results
SUMMARY=
DURATION=5
MAX_DURATION=600
WORKERS=
PIDS=()

have() { command -v "$1" >/dev/null 2>&1; }
section() { printf '\n--- %s ---\n' "$1"; }
info_field() {
    local rest=";$RUN_INFO;" key=";$1::"
    case $rest in *"$key"*) ;; *) return 0 ;; esac
    rest=${rest#*"$key"}
    printf '%s' "${rest%%;*}"
}
summary_path() {
    case $1 in ''|.|..|*/*) echo "summary name '$1' refused" >&2; return 1 ;; esac
    [ -L "$OUT_DIR" ] && { echo "$OUT_DIR is a symbolic link, summary not written" >&2; return 1; }
    mkdir -p "$OUT_DIR" || return 1
    [ -L "$OUT_DIR/$1" ] && { echo "$OUT_DIR/$1 is a symbolic link, summary not written" >&2; return 1; }
    printf '%s' "$OUT_DIR/$1"
}
whole_number() {            # whole_number VALUE DEFAULT NAME
    case $1 in
        ''|*[!0-9]*) echo "$3 '$1' is not a whole number, using $2" >&2; printf '%s' "$2" ;;
        *) printf '%s' "$((10#$1))" ;;
    esac
}
cpu_times() {               # "busy total" jiffies of all CPUs from /proc/stat
    awk '/^cpu / { t = 0; for (i = 2; i <= NF; i++) t += $i; print t - $5 - $6, t; exit }' /proc/stat 2>/dev/null
}
stop_workers() {
    local p
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
    PIDS=()
}
trap stop_workers EXIT
trap 'stop_workers; exit 130' INT TERM HUP

while [ $# -gt 0 ]; do
    case $1 in
        --seconds) DURATION=${2-}; [ $# -gt 1 ] && shift ;;
        --seconds=*) DURATION=${1#*=} ;;
        --workers) WORKERS=${2-}; [ $# -gt 1 ] && shift ;;
        --workers=*) WORKERS=${1#*=} ;;
        --summary) SUMMARY=${2-}; [ $# -gt 1 ] && shift ;;
        --summary=*) SUMMARY=${1#*=} ;;
        *) echo "ignored argument: $1" ;;
    esac
    shift
done

CPUS=$(nproc 2>/dev/null || grep -c '^processor' /proc/cpuinfo 2>/dev/null)
case $CPUS in ''|*[!0-9]*|0) CPUS=1 ;; esac
DURATION=$(whole_number "$DURATION" 5 --seconds)
[ "$DURATION" -lt 1 ] && DURATION=1
[ "$DURATION" -gt "$MAX_DURATION" ] && { echo "--seconds limited to $MAX_DURATION"; DURATION=$MAX_DURATION; }
WORKERS=$(whole_number "${WORKERS:-$CPUS}" "$CPUS" --workers)
[ "$WORKERS" -lt 1 ] && WORKERS=1
[ "$WORKERS" -gt "$CPUS" ] && WORKERS=$CPUS

MODEL=$(info_field model); SN=$(info_field sn); MAIL=$(info_field mail)
echo "==== CPU load ===="
echo "model: ${MODEL:-?}   sn: ${SN:-?}   mail: ${MAIL:-?}"
echo "date:  $(date '+%Y-%m-%d %H:%M:%S %z')"
echo "load:  $WORKERS busy loops on $CPUS CPUs for $DURATION s"

read_temps() {
    local z t
    for z in /sys/class/thermal/thermal_zone*; do
        [ -r "$z/temp" ] || continue
        t=$(cat "$z/temp" 2>/dev/null) || continue
        case $t in ''|*[!0-9-]*) continue ;; esac
        printf '%s %s.%s C\n' "$(cat "$z/type" 2>/dev/null || echo "${z##*/}")" "$((t / 1000))" "$(( (t % 1000) / 100 ))"
    done
}
mhz() { awk -F': *' '/^cpu MHz/ { s += $2; n++ } END { if (n) printf "%.0f", s / n; else printf "?" }' /proc/cpuinfo 2>/dev/null; }

section "Before"
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)
MHZ_BEFORE=$(mhz)
echo "load average: ${LOAD_BEFORE:-?}"
echo "mean clock:   ${MHZ_BEFORE:-?} MHz"
TEMPS=$(read_temps); [ -n "$TEMPS" ] && printf '%s\n' "$TEMPS"

read -r BUSY0 TOTAL0 <<< "$(cpu_times)"
for ((i = 0; i < WORKERS; i++)); do
    if [ -n "${EPOCHREALTIME:-}" ]; then   # bash 5: microsecond clock
        ( trap - EXIT; end=$(( ${EPOCHREALTIME/[.,]/} + DURATION * 1000000 ))
          while (( ${EPOCHREALTIME/[.,]/} < end )); do :; done ) &
    else
        ( trap - EXIT; SECONDS=0; while ((SECONDS < DURATION)); do :; done ) &
    fi
    PIDS+=("$!")
done
sleep 1 2>/dev/null
MHZ_LOADED=$(mhz)
wait "${PIDS[@]}" 2>/dev/null
PIDS=()
read -r BUSY1 TOTAL1 <<< "$(cpu_times)"

section "After"
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)
echo "load average: ${LOAD_AFTER:-?}"
echo "clock under load: ${MHZ_LOADED:-?} MHz"
TEMPS=$(read_temps); [ -n "$TEMPS" ] && printf '%s\n' "$TEMPS"
USAGE=?
if [ -n "${TOTAL1:-}" ] && [ -n "${TOTAL0:-}" ] && [ "$TOTAL1" -gt "$TOTAL0" ]; then
    USAGE=$(( (BUSY1 - BUSY0) * 100 / (TOTAL1 - TOTAL0) ))
fi
echo "CPU busy during the load: $USAGE % (expected about $((WORKERS * 100 / CPUS)) %)"
THROTTLE=$( (dmesg 2>/dev/null || true) | grep -ciE 'throttl|mce: |machine check')
[ "${THROTTLE:-0}" -gt 0 ] && echo "WARNING: $THROTTLE kernel lines about throttling or machine checks"

if [ -n "$SUMMARY" ] && path=$(summary_path "$SUMMARY"); then
    {
        echo "check=cpu_load"
        echo "date=$(date '+%Y-%m-%d %H:%M:%S')"
        echo "model=$MODEL"
        echo "sn=$SN"
        echo "seconds=$DURATION"
        echo "workers=$WORKERS"
        echo "cpus=$CPUS"
        echo "busy_percent=$USAGE"
        echo "load_before=$LOAD_BEFORE"
        echo "load_after=$LOAD_AFTER"
        echo "mhz_under_load=$MHZ_LOADED"
        echo "throttle_lines=${THROTTLE:-0}"
    } > "$path" && echo "summary written to $path"
fi
exit 0
