#!/bin/bash
# net_check.sh - network interfaces, routes, listening sockets and traffic
# counters of the appliance. Read-only.
#
# Called by Diag Client as:
#   bash net_check.sh <archive password> "<run information>" [--summary NAME]
# $1, the archive password, is not used here and is dropped unread.
# --summary NAME  also writes a key=value summary to /tmp/diag-results/NAME
# Interfaces that are down, receive/transmit errors and a connection-tracking
# table above 80 % are counted as warnings.

set -u
export LC_ALL=C
shift                       # archive password: never printed, never stored
RUN_INFO=${1-}
[ $# -gt 0 ] && shift
OUT_DIR=/tmp/diag-results
SUMMARY=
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
        --summary) SUMMARY=${2-}; [ $# -gt 1 ] && shift ;;
        --summary=*) SUMMARY=${1#*=} ;;
        *) echo "ignored argument: $1" ;;
    esac
    shift
done

MODEL=$(info_field model); SN=$(info_field sn); MAIL=$(info_field mail)
echo "==== Network summary ===="
echo "model: ${MODEL:-?}   sn: ${SN:-?}   mail: ${MAIL:-?}"
echo "date:  $(date '+%Y-%m-%d %H:%M:%S %z')"

section "Interfaces"
IFACES=0; DOWN=0
if have ip; then
    ip -brief addr 2>/dev/null || ip addr
    while read -r name state _; do
        [ -n "$name" ] || continue
        IFACES=$((IFACES + 1))
        name=${name%@*}
        # an interface that was configured up but has no carrier
        if [ "$state" = DOWN ] && ip link show dev "$name" 2>/dev/null | grep -qE '<([^>]*,)?UP[,>]'; then
            warn "interface $name is up but has no link"; DOWN=$((DOWN + 1))
        fi
    done < <(ip -brief link 2>/dev/null)
elif have ifconfig; then
    ifconfig -a 2>/dev/null
    IFACES=$(awk 'NR > 2' /proc/net/dev 2>/dev/null | wc -l)
else
    awk -F: 'NR > 2 {gsub(/ /, "", $1); print $1}' /proc/net/dev 2>/dev/null
    IFACES=$(awk 'NR > 2' /proc/net/dev 2>/dev/null | wc -l)
fi

section "Routes"
if have ip; then
    ip route 2>/dev/null
    ip -6 route 2>/dev/null | head -n 20
    ip route 2>/dev/null | grep -q '^default' || warn "no IPv4 default route"
elif have route; then
    route -n 2>/dev/null
else
    cat /proc/net/route 2>/dev/null
fi
echo "ip forwarding: $(cat /proc/sys/net/ipv4/ip_forward 2>/dev/null || echo ?)"
echo "name servers: $(awk '/^nameserver/ {printf "%s ", $2}' /etc/resolv.conf 2>/dev/null)"

section "Listening sockets"
LISTEN=?
if have ss; then
    ss -tln 2>/dev/null
    ss -uln 2>/dev/null | tail -n +2 | head -n 20
    LISTEN=$(ss -Htln 2>/dev/null | wc -l)
elif have netstat; then
    netstat -tln 2>/dev/null
    LISTEN=$(netstat -tln 2>/dev/null | grep -c LISTEN)
else
    echo "neither ss nor netstat found"
fi

section "Traffic counters"
printf '%-16s %14s %8s %8s %14s %8s %8s\n' interface rx_bytes rx_errs rx_drop tx_bytes tx_errs tx_drop
ERR_IFACES=0
while read -r line; do
    name=${line%%:*}; name=${name// /}
    set -- ${line#*:}
    [ $# -ge 12 ] || continue
    printf '%-16s %14s %8s %8s %14s %8s %8s\n' "$name" "$1" "$3" "$4" "$9" "${11}" "${12}"
    if [ "$3" -gt 0 ] || [ "${11}" -gt 0 ]; then
        warn "interface $name has receive/transmit errors ($3/${11})"; ERR_IFACES=$((ERR_IFACES + 1))
    fi
done < <(awk 'NR > 2' /proc/net/dev 2>/dev/null)

section "Connection tracking"
CT_COUNT=$(cat /proc/sys/net/netfilter/nf_conntrack_count 2>/dev/null)
CT_MAX=$(cat /proc/sys/net/netfilter/nf_conntrack_max 2>/dev/null)
if [ -n "$CT_COUNT" ] && [ -n "$CT_MAX" ] && [ "$CT_MAX" -gt 0 ]; then
    echo "entries: $CT_COUNT of $CT_MAX"
    [ $((CT_COUNT * 100 / CT_MAX)) -ge 80 ] && warn "connection tracking table is $((CT_COUNT * 100 / CT_MAX)) % full"
else
    echo "connection tracking not loaded"
fi

section "Result"
if [ "$WARNINGS" -eq 0 ]; then STATUS=PASS; else STATUS=WARN; fi
echo "network: $STATUS ($WARNINGS warnings)"

if [ -n "$SUMMARY" ] && path=$(summary_path "$SUMMARY"); then
    {
        echo "check=network"
        echo "date=$(date '+%Y-%m-%d %H:%M:%S')"
        echo "model=$MODEL"
        echo "sn=$SN"
        echo "interfaces=$IFACES"
        echo "interfaces_without_link=$DOWN"
        echo "interfaces_with_errors=$ERR_IFACES"
        echo "listening_tcp=$LISTEN"
        echo "conntrack=${CT_COUNT:-?}/${CT_MAX:-?}"
        echo "warnings=$WARNINGS"
        echo "status=$STATUS"
    } > "$path" && echo "summary written to $path"
fi
exit 0
