# bench_setup.sh: what the end-to-end benchmark scripts share. Sourced, not run.
#
# bench_setup NAME: makes $build absolute, checks that $bin (the program in
# it) exists, and makes a scratch folder $work, removed on exit, with its own
# HOME inside. NAME prefixes the messages and the folder.

have() { command -v "$1" >/dev/null 2>&1; }
tool_state() { if have "$1"; then echo "$1: $(command -v "$1")"; else echo "$1: missing"; fi; }

bench_setup() {
    local name="$1"
    case "$build" in /*) ;; *) build="$(pwd)/$build" ;; esac
    bin="$build/tapedeck"
    if [ ! -x "$bin" ]; then
        echo "$name: no program at $bin (build first: cmake --build $build)" >&2
        exit 1
    fi
    local tmp_root="${BENCH_TMP:-${TMPDIR:-/tmp}}"
    work="$(mktemp -d "$tmp_root/tapedeck-$name-XXXXXX")" || exit 1
    trap 'rm -rf "$work"' EXIT
    export HOME="$work/home"
    mkdir -p "$HOME"
}

# write_lists DIR N: play.txt plays t001.wav … on the N outputs and
# record.txt arms the N inputs into in001.wav ….
write_lists() {
    local dir="$1" n="$2" k
    : >"$dir/play.txt"
    : >"$dir/record.txt"
    for k in $(seq 1 "$n"); do
        printf 't%03d.wav\n' "$k" >>"$dir/play.txt"
        printf 'in%03d.wav\n' "$k" >>"$dir/record.txt"
    done
}
