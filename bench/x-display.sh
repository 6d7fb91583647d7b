# Sourced by the benchmark scripts that start X servers with -displayfd.

# The display number an X server wrote to its -displayfd file once it was ready (10 s at most);
# fails, with a message, when it wrote none.
display_of() {
    for _ in $(seq 100); do
        if grep -q '^[0-9][0-9]*$' "$1" 2>/dev/null; then cat "$1"; return; fi
        sleep 0.1
    done
    echo "$1: the X server did not say its display" >&2
    return 1
}
