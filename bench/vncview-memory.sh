#!/bin/bash
# Peak memory of one connected, idle VNC tab and where it goes.
#   bench/vncview-memory.sh [--size WxH] [--draw COMMAND] BENCH_BINARY
# Starts Xvnc (the remote screen) and an Xvfb of the same size (where the tab is shown full
# screen), each on a display it picks itself, optionally runs COMMAND with DISPLAY set to the
# Xvnc's to put a picture on the
# remote screen, connects BENCH_BINARY (build/bench/velmora_vncview_bench) and after 8 s prints
# VmHWM, VmRSS and the resident size of each mapping (libraries, frames, the window's backing
# store), then the same summed by kind. Needs Xvnc (tigervnc-standalone-server) and Xvfb.
set -eu
size=1920x1080
draw=
while [ $# -gt 1 ]; do
    case $1 in
    --size) size=$2; shift 2 ;;
    --draw) draw=$2; shift 2 ;;
    *) break ;;
    esac
done
[ $# -eq 1 ] || { echo "usage: $0 [--size WxH] [--draw COMMAND] BENCH_BINARY" >&2; exit 2; }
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
. "$(dirname "$0")/x-display.sh"
# Without -rfbport Xvnc listens on 5900 + its display.
Xvnc -displayfd 3 -geometry "$size" -depth 24 -SecurityTypes None -localhost -nolisten tcp \
    -AlwaysShared 3>"$work/xvnc.display" >"$work/xvnc.log" 2>&1 &
pids+=($!)
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/xvfb.display" \
    >"$work/xvfb.log" 2>&1 &
pids+=($!)
remote=$(display_of "$work/xvnc.display")
local=$(display_of "$work/xvfb.display")
[ -n "$remote" ] && [ -n "$local" ] || exit 1
port=$((5900 + remote))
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
# The same by kind: code and data of the libraries, anonymous memory (the frames, thread
# arenas), the window's backing store (shared memory the X server made) and the heap.
awk '/^[0-9a-f]+-[0-9a-f]+ / {
         name = (NF >= 6 ? $6 : "");
         kind = "other";
         if (name == "") kind = "anonymous";
         else if (name ~ /^\/memfd:|^\/SYSV/) kind = "shared memory";
         else if (name == "[heap]") kind = "heap";
         else if (name ~ /\.so/) kind = "libraries";
         next }
     /^Rss:/ { rss[kind] += $2 }
     END { for (k in rss) printf "%8.1f MB  all %s\n", rss[k] / 1000, k }' \
    "/proc/$view/smaps" | sort -rn
