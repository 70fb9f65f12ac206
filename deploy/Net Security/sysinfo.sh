#!/bin/bash
# sysinfo.sh - system and hardware summary of the device. Read-only.
#
# Called by Diag Client as:
#   bash sysinfo.sh <archive password> "<run information>" [--summary NAME]
# $1, the archive password, is only needed by scripts that pack their results;
# this one packs nothing, so it is dropped unread. $2 is the run information
# ("model::..;sn::..;mark::..;project::..;office::..;people::..;mail::..").
# --summary NAME also writes a short key=value summary to /tmp/diag-results/NAME.

set -u
export LC_ALL=C
shift                       # archive password: never printed, never stored
RUN_INFO=${1-}
[ $# -gt 0 ] && shift
OUT_DIR=/tmp/diag-results
SUMMARY=

have() { command -v "$1" >/dev/null 2>&1; }
section() { printf '\n--- %s ---\n' "$1"; }
info_field() {              # value of "<key>::" in the run information
    local rest=";$RUN_INFO;" key=";$1::"
    case $rest in *"$key"*) ;; *) return 0 ;; esac
    rest=${rest#*"$key"}
    printf '%s' "${rest%%;*}"
}
summary_path() {            # checks NAME, prepares the folder, prints the path
    case $1 in ''|.|..|*/*) echo "summary name '$1' refused" >&2; return 1 ;; esac
    [ -L "$OUT_DIR" ] && { echo "$OUT_DIR is a symbolic link, summary not written" >&2; return 1; }
    mkdir -p "$OUT_DIR" || return 1
    [ -L "$OUT_DIR/$1" ] && { echo "$OUT_DIR/$1 is a symbolic link, summary not written" >&2; return 1; }
    printf '%s' "$OUT_DIR/$1"
}

while [ $# -gt 0 ]; do
    case $1 in
        --summary) SUMMARY=${2-}; [ $# -gt 1 ] && shift ;;
        --summary=*) SUMMARY=${1#*=} ;;
        *) echo "ignored argument: $1" ;;
    esac
    shift
done

MODEL=$(info_field model); SN=$(info_field sn); MAIL=$(info_field mail)
echo "==== System and hardware summary ===="
echo "model: ${MODEL:-?}   sn: ${SN:-?}   mail: ${MAIL:-?}"
echo "date:  $(date '+%Y-%m-%d %H:%M:%S %z')"

section "Host"
HOSTNAME_=$(hostname 2>/dev/null || cat /proc/sys/kernel/hostname 2>/dev/null)
echo "hostname: ${HOSTNAME_:-?}"
KERNEL=$(uname -srm 2>/dev/null)
echo "kernel:   ${KERNEL:-?}"
OS=?
if [ -r /etc/os-release ]; then
    OS=$(. /etc/os-release 2>/dev/null; printf '%s' "${PRETTY_NAME:-${NAME:-?}}")
fi
echo "system:   $OS"
if have uptime; then
    echo "uptime:   $(uptime 2>/dev/null | sed 's/^ *//')"
elif [ -r /proc/uptime ]; then
    echo "uptime:   $(awk '{printf "%d days %02d:%02d", $1/86400, $1%86400/3600, $1%3600/60}' /proc/uptime) (load $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null))"
fi

section "Hardware"
DMI=0
for f in sys_vendor product_name product_version bios_version bios_date; do
    [ -r "/sys/class/dmi/id/$f" ] || continue
    printf '%-16s %s\n' "$f:" "$(cat "/sys/class/dmi/id/$f" 2>/dev/null)"; DMI=1
done
[ "$DMI" = 1 ] || echo "no DMI information on this device"

section "Processor"
CPU_MODEL=$(awk -F': *' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null)
CORES=$(nproc 2>/dev/null || grep -c '^processor' /proc/cpuinfo 2>/dev/null || echo '?')
if have lscpu; then
    lscpu 2>/dev/null | grep -E '^(Architecture|CPU\(s\)|Model name|Thread|Core|Socket|NUMA node\(s\)|CPU max MHz|Virtualization|Hypervisor vendor|L[23] cache)'
else
    echo "model name: ${CPU_MODEL:-?}"
    echo "cpus:       $CORES"
fi

section "Memory"
MEM_KB=$(awk '/^MemTotal:/ {print $2}' /proc/meminfo 2>/dev/null)
if have free; then free -h 2>/dev/null || free; else grep -E '^(MemTotal|MemAvailable|SwapTotal|SwapFree):' /proc/meminfo; fi

section "Block devices"
if have lsblk; then
    lsblk -d -o NAME,SIZE,TYPE,ROTA,MODEL 2>/dev/null || lsblk 2>/dev/null
else
    awk 'NR > 2 && $4 !~ /[0-9]$/ {printf "%-10s %8.1f GiB\n", $4, $3/1048576}' /proc/partitions 2>/dev/null
fi

if [ -n "$SUMMARY" ] && path=$(summary_path "$SUMMARY"); then
    {
        echo "check=sysinfo"
        echo "date=$(date '+%Y-%m-%d %H:%M:%S')"
        echo "model=$MODEL"
        echo "sn=$SN"
        echo "hostname=$HOSTNAME_"
        echo "kernel=$KERNEL"
        echo "system=$OS"
        echo "cpu=$CPU_MODEL"
        echo "cpus=$CORES"
        echo "mem_total_kb=${MEM_KB:-?}"
    } > "$path" && echo && echo "summary written to $path"
fi
exit 0
