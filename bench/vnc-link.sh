#!/bin/bash
# VNC viewers over shaped links: frames shown, bytes received, keystroke-to-screen latency and
# viewer CPU, for Velmora's benchmark tab and TigerVNC's viewer on the same link.
#   bench/vnc-link.sh [options] BENCH_BINARY        (build/bench/velmora_vncview_bench; as root)
# Options:
#   --links LIST     comma-separated NAME:BYTES_PER_S:ONE_WAY_DELAY_MS[:QUEUE_BYTES]
#                    (default 10mbit-40ms:1250000:20,2mbit-100ms:250000:50)
#   --viewers LIST   comma-separated of velmora-auto (a new profile: Automatic),
#                    velmora-poor, -medium, -good, -best (a fixed preset) and tigervnc
#                    (default: velmora-good,velmora-auto,tigervnc)
#   --runs N         runs per link and viewer (default 1)
#   --settle S       seconds between connecting and measuring (default 12)
#   --window S       seconds of the busy measurement (default 20)
#   --keys N         key presses in each latency phase (default 15)
#   --load ARGS      loadgen's arguments while busy (default "-fps 30 -pattern mixed")
#   --vncbench DIR   where loadgen.c and frameprobe.c are (default /work/shared/vncbench)
#   --out DIR        results (default /tmp/vnc-link/<date>): results.tsv, summary.md, logs
#   --lock           take /tmp/vncbench.lock for each run, so that no vncbench run measures
#                    beside it (its own displays are its own, the CPU is not)
#
# Set-up: two network namespaces, vlA (the server, 10.213.7.1) and vlB (the viewer,
# 10.213.7.2), joined by a tap device in each, a vde_switch on vlA's and a wirefilter from the
# switch to vlB's that limits bandwidth and adds delay in both directions, with a queue of
# QUEUE_BYTES (default: 100 ms of the link) past which packets are dropped, as at a real
# bottleneck. Xvnc (1920x1080) and everything drawing on it run in vlA; an Xvfb and the viewer
# and its probes in vlB. X servers choose their own displays (-displayfd), so nothing collides
# with other X servers on the machine.
#
# Each run: loadgen repaints the remote screen (mixed photo and UI at 30 fps unless --load says
# otherwise) and keytarget (vnc-link/keytarget.c) shows a square there that changes colour on
# each key press. After the settle time, over the busy window: frameprobe counts the distinct
# remote frames that reach the viewer's screen, the viewer's TCP socket its bytes received, its
# /proc/PID/stat the CPU of the viewer (and its children), and keyprobe (vnc-link/keyprobe.c)
# presses keys through XTEST on the viewer's display and times each until the square's new
# colour is on that display (polled every millisecond; a change not seen within 5 s counts as
# missed). Then the load stops and a second, quiet latency phase types on a still screen.
#
# Needs: vde2, tigervnc-standalone-server, tigervnc-viewer, xvfb, gcc, libx11-dev,
# libxdamage-dev, libxfixes-dev, libxtst-dev, iproute2 (scripts/install-deps.sh --bench).
# Everything it starts it ends by PID, the namespaces with it.
set -eu
# Command lines are split on blanks and never globbed (TigerVNC's "-Log *:stderr:30").
set -f

links="10mbit-40ms:1250000:20,2mbit-100ms:250000:50"
viewers="velmora-good,velmora-auto,tigervnc"
runs=1
settle=12
window=20
keys=15
load="-fps 30 -pattern mixed"
vncbench=/work/shared/vncbench
out=
lock=0
here=$(cd "$(dirname "$0")" && pwd)
while [ $# -gt 1 ]; do
    case $1 in
    --lock) lock=1; shift ;;
    --links) links=$2; shift 2 ;;
    --viewers) viewers=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --window) window=$2; shift 2 ;;
    --keys) keys=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --vncbench) vncbench=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) break ;;
    esac
done
[ $# -eq 1 ] || { sed -n '2,18p' "$0" >&2; exit 2; }
bench=$(readlink -f "$1")
[ -x "$bench" ] || { echo "$bench: not an executable" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 2; }
for tool in vde_switch wirefilter Xvnc Xvfb vncviewer gcc ip ss flock /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "$tool missing" >&2; exit 2; }
done

nsA=vlA
nsB=vlB
addrA=10.213.7.1
addrB=10.213.7.2
rfbPort=5999
size=1920x1080
for ns in $nsA $nsB; do
    if ip netns list | grep -qw "^$ns"; then
        echo "network namespace $ns exists: another run of this script?" >&2
        exit 1
    fi
done

[ -n "$out" ] || out=/tmp/vnc-link/$(date +%Y%m%d-%H%M%S)
mkdir -p "$out"
out=$(readlink -f "$out")
work=$(mktemp -d /tmp/vnc-link-work.XXXXXX)
mkdir -m 700 "$work/home" "$work/runtime"
bin=$work/bin
mkdir -p "$bin"
gcc -O2 -o "$bin/loadgen" "$vncbench/loadgen.c" -lX11 -lm
gcc -O2 -o "$bin/frameprobe" "$vncbench/frameprobe.c" -lX11 -lXdamage -lXfixes
gcc -O2 -o "$bin/keytarget" "$here/vnc-link/keytarget.c" -lX11
gcc -O2 -o "$bin/keyprobe" "$here/vnc-link/keyprobe.c" -lX11 -lXtst

# Process groups this script started (each a setsid'd shell or program), ended on exit.
groups=()
namespaces=()
stop_group() {
    kill -TERM -- "-$1" 2>/dev/null || true
    for _ in $(seq 30); do kill -0 -- "-$1" 2>/dev/null || return 0; sleep 0.1; done
    kill -KILL -- "-$1" 2>/dev/null || true
}
cleanup() {
    set +e
    for group in "${groups[@]}"; do stop_group "$group"; done
    for ns in "${namespaces[@]}"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -TERM "$pid" 2>/dev/null; done
        sleep 0.3
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
        ip netns del "$ns" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start NS LOG COMMAND...: runs COMMAND in namespace NS as its own process group; sets $started.
start() {
    local ns=$1 log=$2
    shift 2
    ip netns exec "$ns" setsid "$@" </dev/null >"$log" 2>&1 &
    started=$!
    groups+=("$started")
}
forget() {
    local keep=() group
    for group in "${groups[@]}"; do [ "$group" = "$1" ] || keep+=("$group"); done
    groups=("${keep[@]}")
}
. "$(dirname "$0")/x-display.sh"
wait_for_line() { # FILE PATTERN SECONDS
    for _ in $(seq $(($3 * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}
cpu_ticks() { # utime + stime + cutime + cstime of a process
    awk '{ sub(/^.*\) /, ""); print $12 + $13 + $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}
bytes_received() { # of the viewer's connection, in vlB
    ip netns exec $nsB ss -tinH state established dst "$addrA" dport = :$rfbPort 2>/dev/null |
        grep -o 'bytes_received:[0-9]*' | cut -d: -f2 | awk '{ s += $1 } END { print s + 0 }'
}
# The median of five one-byte TCP round trips across the idle link, in ms.
round_trip() {
    ip netns exec $nsA /usr/bin/python3 -c '
import socket
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("'$addrA'", 5998))
s.listen(1)
s.settimeout(10)
c, _ = s.accept()
c.settimeout(10)
while c.recv(100):
    c.sendall(b"x")
' &
    local echo=$!
    sleep 0.5
    ip netns exec $nsB /usr/bin/python3 -c '
import socket, time
c = socket.create_connection(("'$addrA'", 5998), timeout=10)
c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
r = []
for i in range(5):
    t = time.monotonic()
    c.sendall(b"x")
    c.recv(1)
    r.append((time.monotonic() - t) * 1000)
print("%.1f" % sorted(r)[2])
' || true
    wait $echo 2>/dev/null || true
}
field() { # KEY LINE: the value of KEY=value in LINE
    printf '%s\n' "$2" | tr ' ' '\n' | sed -n "s/^$1=//p" | head -1
}

# The namespaces and their tap devices; the wire between them comes and goes with each link.
for ns in $nsA $nsB; do
    ip netns add $ns
    namespaces+=("$ns")
    ip -n $ns link set lo up
done
ip netns exec $nsA ip tuntap add dev tapa mode tap
ip netns exec $nsB ip tuntap add dev tapb mode tap
ip -n $nsA addr add $addrA/24 dev tapa
ip -n $nsB addr add $addrB/24 dev tapb
ip -n $nsA link set tapa up
ip -n $nsB link set tapb up

# The remote screen (in vlA, listening on the link only) and the viewer's display (in vlB).
start $nsA "$out/xvnc.log" sh -c "exec Xvnc -displayfd 3 -geometry $size -depth 24 \
    -SecurityTypes None -interface $addrA -rfbport $rfbPort -AlwaysShared -nolisten tcp -noreset \
    3>'$work/xvnc.display'"
start $nsB "$out/xvfb.log" sh -c "exec Xvfb -displayfd 3 -screen 0 2120x1280x24 -nolisten tcp -noreset \
    3>'$work/xvfb.display'"
xvncPid=${groups[-2]}
xvfbPid=${groups[-1]}
remote=$(display_of "$work/xvnc.display")
local=$(display_of "$work/xvfb.display")

viewer_command() { # NAME
    case $1 in
    velmora-auto) echo "$bench $addrA:$rfbPort" ;;
    velmora-poor | velmora-medium | velmora-good | velmora-best)
        echo "$bench --quality ${1#velmora-} $addrA:$rfbPort" ;;
    tigervnc) echo "vncviewer -Shared -RemoteResize=0 -Log *:stderr:30 $addrA::$rfbPort" ;;
    *) echo "unknown viewer $1" >&2; exit 2 ;;
    esac
}

results=$out/results.tsv
printf 'link\tviewer\trun\tping_ms\tframes_shown_per_s\tskipped_per_s\tMB_received\tMB_per_s\tviewer_cpu_pct\tbusy_latency_median_ms\tbusy_latency_p90_ms\tbusy_missed\tquiet_latency_median_ms\tquiet_latency_p90_ms\tquiet_missed\n' >"$results"

IFS=, read -r -a linkList <<<"$links"
IFS=, read -r -a viewerList <<<"$viewers"
for link in "${linkList[@]}"; do
    IFS=: read -r linkName rate delay queue <<<"$link"
    [ -n "$queue" ] || queue=$((rate / 10))
    ip netns exec $nsA vde_switch --daemon --hub --tap tapa --sock "$work/sw" \
        --pidfile "$work/sw.pid" </dev/null >"$out/$linkName-switch.log" 2>&1
    # The daemon writes its pid file after it has left the foreground process.
    for _ in $(seq 50); do [ -s "$work/sw.pid" ] && break; sleep 0.1; done
    switchPid=$(cat "$work/sw.pid")
    # wirefilter reads commands from its standard input and ends when it closes.
    start $nsB "$out/$linkName-wirefilter.log" sh -c "sleep infinity | wirefilter -v \
        '$work/sw:tap://tapb' -d $delay -b $rate -c $queue"
    wireGroup=$started
    # A wire that was just replaced may take a moment, and neighbour entries of the last one
    # can say the other side is unreachable.
    ip -n $nsA neigh flush dev tapa
    ip -n $nsB neigh flush dev tapb
    ping=
    for _ in 1 2 3 4 5; do
        sleep 1
        ping=$(round_trip 2>/dev/null)
        [ -z "$ping" ] || break
    done
    [ -n "$ping" ] || { echo "link $linkName: no answer from $addrA" >&2; exit 1; }
    echo "link $linkName: $rate bytes/s, ${delay} ms each way, queue $queue bytes, ping ${ping} ms"
    for viewer in "${viewerList[@]}"; do
        for run in $(seq "$runs"); do
            tag=$linkName-$viewer-$run
            for server in "$xvncPid" "$xvfbPid"; do
                kill -0 "$server" 2>/dev/null || { echo "an X server died (see $out)" >&2; exit 1; }
            done
            if [ $lock = 1 ]; then
                exec 9>/tmp/vncbench.lock
                flock -w 3600 9 || { echo "vncbench.lock busy" >&2; exit 1; }
            fi
            start $nsA "$out/$tag-load.log" env DISPLAY=":$remote" "$bin/loadgen" $load
            loadGroup=$started
            wait_for_line "$out/$tag-load.log" ready 30 || { echo "loadgen did not start" >&2; exit 1; }
            start $nsA "$out/$tag-keytarget.log" env DISPLAY=":$remote" "$bin/keytarget"
            targetGroup=$started
            wait_for_line "$out/$tag-keytarget.log" ready 10
            start $nsB "$out/$tag-viewer.log" env DISPLAY=":$local" HOME="$work/home" \
                XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=0 \
                NO_AT_BRIDGE=1 $(viewer_command "$viewer")
            viewerGroup=$started
            sleep "$settle"
            viewerPid=$viewerGroup
            kill -0 "$viewerPid" 2>/dev/null || { echo "$tag: the viewer died" >&2; exit 1; }

            # Busy: frames, bytes, CPU and latency while the load runs.
            ticks0=$(cpu_ticks "$viewerPid")
            bytes0=$(bytes_received)
            t0=$(date +%s.%N)
            DISPLAY=":$local" ip netns exec $nsB "$bin/frameprobe" -seconds "$window" \
                >"$out/$tag-frameprobe.log" 2>&1 &
            probe=$!
            DISPLAY=":$local" ip netns exec $nsB "$bin/keyprobe" -count "$keys" -interval 800 \
                -timeout 5000 >"$out/$tag-keys-busy.log" 2>&1 &
            keyprobe=$!
            wait $probe || true
            ticks1=$(cpu_ticks "$viewerPid")
            bytes1=$(bytes_received)
            t1=$(date +%s.%N)
            wait $keyprobe || true

            # Quiet: the load stops, the screen stands still, keys again.
            stop_group "$loadGroup"
            forget "$loadGroup"
            sleep 3
            DISPLAY=":$local" ip netns exec $nsB "$bin/keyprobe" -count "$keys" -interval 400 \
                -timeout 5000 >"$out/$tag-keys-quiet.log" 2>&1 || true

            stop_group "$viewerGroup"
            forget "$viewerGroup"
            stop_group "$targetGroup"
            forget "$targetGroup"
            [ $lock = 0 ] || exec 9>&-

            frameLine=$(grep '^frameprobe:' "$out/$tag-frameprobe.log" || true)
            busy=$(grep '^keyprobe:' "$out/$tag-keys-busy.log" || true)
            quiet=$(grep '^keyprobe:' "$out/$tag-keys-quiet.log" || true)
            seconds=$(field seconds "$frameLine")
            frames=$(field frames "$frameLine")
            skipped=$(field skipped "$frameLine")
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' \
                "$linkName" "$viewer" "$run" "$ping" \
                "$(awk -v f="${frames:-NA}" -v s="${seconds:-0}" 'BEGIN { print (f == "NA" || s == 0) ? "NA" : sprintf("%.2f", f / s) }')" \
                "$(awk -v f="${skipped:-NA}" -v s="${seconds:-0}" 'BEGIN { print (f == "NA" || s == 0) ? "NA" : sprintf("%.2f", f / s) }')" \
                "$(awk -v a="$bytes0" -v b="$bytes1" 'BEGIN { printf "%.2f", (b - a) / 1e6 }')" \
                "$(awk -v a="$bytes0" -v b="$bytes1" -v s="$t0" -v e="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e6 / (e - s) }')" \
                "$(awk -v a="$ticks0" -v b="$ticks1" -v s="$t0" -v e="$t1" 'BEGIN { printf "%.1f", (b - a) / (e - s) }')" \
                "$(field median_ms "$busy")" "$(field p90_ms "$busy")" "$(field missed "$busy")" \
                "$(field median_ms "$quiet")" "$(field p90_ms "$quiet")" "$(field missed "$quiet")" \
                | tee -a "$results"
        done
    done
    stop_group "$wireGroup"
    forget "$wireGroup"
    kill "$switchPid" 2>/dev/null || true
    for _ in $(seq 30); do kill -0 "$switchPid" 2>/dev/null || break; sleep 0.1; done
    rm -rf "$work/sw" "$work/sw.pid"
done

# Medians over the runs.
awk -F'\t' 'NR > 1 { key = $1 "\t" $2; keys[key] = 1; n[key]++
        for (c = 4; c <= 15; c++) v[key, c, n[key]] = $c }
    function median(key, c,   m, i, j, t, a) {
        m = n[key]; for (i = 1; i <= m; i++) a[i] = v[key, c, i]
        for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
        return a[int((m + 1) / 2)] }
    END {
        for (key in keys) { split(key, k, "\t")
            printf "| %s | %s | %d | %s | %s | %s | %s | %s | %s / %s (%s) | %s / %s (%s) |\n", k[1], k[2], n[key],
                median(key, 4), median(key, 5), median(key, 7), median(key, 8), median(key, 9),
                median(key, 10), median(key, 11), median(key, 12), median(key, 13), median(key, 14), median(key, 15) }
    }' "$results" | sort >"$work/rows"
{
    echo "| link | viewer | runs | ping ms | frames shown/s | MB received | MB/s | viewer CPU % | latency busy median / p90 ms (missed) | latency quiet median / p90 ms (missed) |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    cat "$work/rows"
} >"$out/summary.md"
cat "$out/summary.md"
echo "results in $out"
