#!/bin/bash
# health.sh - memory, disk and kernel log health of the device. Read-only.
#
# Called by Diag Client as:
#   bash health.sh <archive password> "<run information>" [--lines N] [--summary NAME]
# $1, the archive password, is not used here and is dropped unread.
# --lines N     how many kernel error/warning lines to show (1-500, default 40)
# --summary NAME  also writes a key=value summary to /tmp/diag-results/NAME
# Disk usage of 90 % or more, read-only disk file systems, memory error
# counters above zero and kernel errors are counted as warnings.

set -u
export LC_ALL=C
shift                       # archive password: never printed, never stored
RUN_INFO=${1-}
[ $# -gt 0 ] && shift
OUT_DIR=/tmp/diag-results
SUMMARY=
LINES_WANTED=40
WARNINGS=0

have() { command -v "$1" >/dev/null 2>&1; }
section() { printf '\n--- %s ---\n' "$1"; }
warn() { echo "WARNING: $*"; WARNINGS=$((WARNINGS + 1)); }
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

while [ $# -gt 0 ]; do
    case $1 in
        --lines) LINES_WANTED=${2-}; [ $# -gt 1 ] && shift ;;
        --lines=*) LINES_WANTED=${1#*=} ;;
        --summary) SUMMARY=${2-}; [ $# -gt 1 ] && shift ;;
        --summary=*) SUMMARY=${1#*=} ;;
        *) echo "ignored argument: $1" ;;
    esac
    shift
done
case $LINES_WANTED in ''|*[!0-9]*) echo "--lines '$LINES_WANTED' is not a number, using 40"; LINES_WANTED=40 ;; esac
LINES_WANTED=$((10#$LINES_WANTED))
[ "$LINES_WANTED" -lt 1 ] && LINES_WANTED=1
[ "$LINES_WANTED" -gt 500 ] && LINES_WANTED=500

MODEL=$(info_field model); SN=$(info_field sn); MAIL=$(info_field mail)
echo "==== Memory, disk and kernel log health ===="
echo "model: ${MODEL:-?}   sn: ${SN:-?}   mail: ${MAIL:-?}"
echo "date:  $(date '+%Y-%m-%d %H:%M:%S %z')"

section "Memory"
if have free; then free -h 2>/dev/null || free; fi
grep -E '^(MemTotal|MemFree|MemAvailable|Buffers|Cached|SwapTotal|SwapFree|HardwareCorrupted|HugePages_Total):' /proc/meminfo 2>/dev/null
MEM_TOTAL=$(awk '/^MemTotal:/ {print $2}' /proc/meminfo 2>/dev/null)
MEM_AVAIL=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null)
if [ -n "$MEM_TOTAL" ] && [ -n "$MEM_AVAIL" ] && [ "$MEM_TOTAL" -gt 0 ]; then
    [ $((MEM_AVAIL * 100 / MEM_TOTAL)) -lt 10 ] && warn "less than 10 % of the memory is available"
fi
CORRUPT=$(awk '/^HardwareCorrupted:/ {print $2}' /proc/meminfo 2>/dev/null)
[ -n "$CORRUPT" ] && [ "$CORRUPT" -gt 0 ] && warn "the kernel has taken ${CORRUPT} kB of corrupted memory out of use"

section "Memory error counters (EDAC)"
EDAC_CE=0; EDAC_UE=0; EDAC_SEEN=0
for mc in /sys/devices/system/edac/mc/mc[0-9]*; do
    [ -r "$mc/ce_count" ] || continue
    EDAC_SEEN=1
    ce=$(cat "$mc/ce_count" 2>/dev/null || echo 0); ue=$(cat "$mc/ue_count" 2>/dev/null || echo 0)
    echo "${mc##*/}: corrected $ce, uncorrected $ue"
    EDAC_CE=$((EDAC_CE + ce)); EDAC_UE=$((EDAC_UE + ue))
done
if [ "$EDAC_SEEN" = 1 ]; then
    [ "$EDAC_UE" -gt 0 ] && warn "$EDAC_UE uncorrected memory errors"
    [ "$EDAC_CE" -gt 0 ] && warn "$EDAC_CE corrected memory errors"
else
    echo "no EDAC memory controller reported"
fi

section "Disk usage"
if have df; then
    df -hPT -x tmpfs -x devtmpfs -x squashfs -x overlay 2>/dev/null || df -hP
    while read -r use mnt; do
        warn "file system $mnt is $use full"
    done < <(df -P -x tmpfs -x devtmpfs -x squashfs -x overlay 2>/dev/null |
             awk 'NR > 1 { u = $5; sub("%", "", u); if (u + 0 >= 90) print $5, $6 }')
    INODES=$(df -iP -x tmpfs -x devtmpfs -x squashfs -x overlay 2>/dev/null |
             awk 'NR > 1 && ($5 + 0 >= 90) {print $5, $6}')
    if [ -n "$INODES" ]; then
        while read -r use mnt; do warn "file system $mnt has used $use of its inodes"; done <<< "$INODES"
    else
        echo "inode use below 90 % everywhere"
    fi
else
    echo "df not found"
fi

section "Mounts"
RO=$(awk '$3 ~ /^(ext[234]|xfs|btrfs|f2fs|jfs|reiserfs)$/ && ("," $4 ",") ~ /,ro,/ {print $2 " (" $3 ")"}' /proc/mounts 2>/dev/null)
if [ -n "$RO" ]; then
    while read -r m; do warn "disk file system mounted read-only: $m"; done <<< "$RO"
else
    echo "no disk file system is mounted read-only"
fi

section "Kernel errors and warnings (last $LINES_WANTED lines)"
KLOG=; KSRC=
if have dmesg && KLOG=$(dmesg --level=err,crit,alert,emerg,warn 2>/dev/null); then
    KSRC=dmesg
elif have journalctl && KLOG=$(journalctl -k -b -p warning --no-pager -q 2>/dev/null); then
    KSRC=journalctl
fi
if [ -n "$KSRC" ]; then
    KERR=$(dmesg --level=err,crit,alert,emerg 2>/dev/null | wc -l)
    [ "$KSRC" = journalctl ] && KERR=$(journalctl -k -b -p err --no-pager -q 2>/dev/null | wc -l)
    echo "source: $KSRC, $(printf '%s' "$KLOG" | grep -c '') lines, $KERR of them errors"
    if [ -n "$KLOG" ]; then
        printf '%s\n' "$KLOG" | tail -n "$LINES_WANTED"
    elif [ "$(id -u)" != 0 ]; then
        echo "(nothing shown; user $(id -un) may lack the right to read the kernel log)"
    fi
    [ "$KERR" -gt 0 ] && warn "$KERR kernel error lines since boot"
    IOERR=$(printf '%s\n' "$KLOG" | grep -iE 'I/O error|EXT4-fs error|XFS .*error|medium error|remount.*read-only')
    if [ -n "$IOERR" ]; then
        warn "disk I/O or file system errors in the kernel log:"
        printf '%s\n' "$IOERR" | tail -n 10
    else
        echo "no disk I/O or file system errors in the kernel log"
    fi
else
    KERR=?
    echo "kernel log not readable (needs root or the commands dmesg/journalctl)"
fi

if have smartctl && [ "$(id -u)" = 0 ]; then
    section "SMART health"
    for d in /sys/block/sd* /sys/block/nvme*n*; do
        [ -e "$d" ] || continue
        dev=/dev/${d##*/}
        if have timeout; then res=$(timeout 20 smartctl -H "$dev" 2>/dev/null); else res=$(smartctl -H "$dev" 2>/dev/null); fi
        line=$(printf '%s\n' "$res" | grep -iE 'overall-health|SMART Health Status')
        echo "$dev: ${line:-no SMART health reported}"
        printf '%s' "$line" | grep -qiE 'FAILED|FAILING' && warn "$dev reports a failing SMART health"
    done
fi

section "Result"
if [ "$WARNINGS" -eq 0 ]; then STATUS=PASS; else STATUS=WARN; fi
echo "health: $STATUS ($WARNINGS warnings)"

if [ -n "$SUMMARY" ] && path=$(summary_path "$SUMMARY"); then
    {
        echo "check=health"
        echo "date=$(date '+%Y-%m-%d %H:%M:%S')"
        echo "model=$MODEL"
        echo "sn=$SN"
        echo "mem_total_kb=${MEM_TOTAL:-?}"
        echo "mem_available_kb=${MEM_AVAIL:-?}"
        echo "edac_corrected=$EDAC_CE"
        echo "edac_uncorrected=$EDAC_UE"
        echo "kernel_error_lines=$KERR"
        echo "warnings=$WARNINGS"
        echo "status=$STATUS"
    } > "$path" && echo "summary written to $path"
fi
exit 0
