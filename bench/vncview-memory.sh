#!/bin/bash
# Peak memory of one connected, idle VNC tab and where it goes.
#   bench/vncview-memory.sh [--size WxH] [--displays N M] [--draw COMMAND] BENCH_BINARY
# Starts Xvnc (display N, the remote screen) and an Xvfb of the same size (display M, where the
# tab is shown full screen), optionally runs COMMAND with DISPLAY=:N to put a picture on the
# remote screen, connects BENCH_BINARY (build/bench/velmora_vncview_bench) and after 8 s prints
# VmHWM, VmRSS and the resident size of each mapping (libraries, frames, the window's backing
# store). Needs Xvnc (tigervnc-standalone-server) and Xvfb.
set -eu
size=1920x1080
remote=81
local=82
draw=
while [ $# -gt 1 ]; do
    case $1 in
    --size) size=$2; shift 2 ;;
    --displays) remote=$2; local=$3; shift 3 ;;
    --draw) draw=$2; shift 2 ;;
    *) break ;;
    esac
done
[ $# -eq 1 ] || { echo "usage: $0 [--size WxH] [--displays N M] [--draw COMMAND] BENCH_BINARY" >&2; exit 2; }
bench=$1
work=$(mktemp -d)
pids=()
groups=()
cleanup() {
    for group in "${groups[@]}"; do kill -- "-$group" 2>/dev/null || true; done
    kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
port=$((5900 + remote))
Xvnc ":$remote" -geometry "$size" -depth 24 -rfbport "$port" -SecurityTypes None -localhost \
    -nolisten tcp -AlwaysShared >"$work/xvnc.log" 2>&1 &
pids+=($!)
Xvfb ":$local" -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
sleep 2
if [ -n "$draw" ]; then
    # A group of its own: the drawing program goes with the shell that runs it.
    DISPLAY=":$remote" setsid sh -c "$draw" >"$work/draw.log" 2>&1 &
    groups+=($!)
    sleep 2
fi
HOME=$work XDG_RUNTIME_DIR=$work DISPLAY=":$local" QT_QPA_PLATFORM=xcb \
    "$bench" "127.0.0.1:$port" >"$work/view.log" 2>&1 &
view=$!
pids+=($view)
sleep 8
grep -E '^(VmHWM|VmRSS)' "/proc/$view/status"
awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6 ? $6 : "[anonymous]"); next }
     /^Rss:/ { rss[name] += $2 }
     END { for (n in rss) if (rss[n] >= 200) printf "%8.1f MB  %s\n", rss[n] / 1000, n }' \
    "/proc/$view/smaps" | sort -rn
