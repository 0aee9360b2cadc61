# Sourced by scripts/run and scripts/test: installs missing build dependencies.
pellux_deps() {
    local need=(g++ cmake ninja-build libgtest-dev pkg-config clang-format
        gnuplot-nox librsvg2-bin
        clang libclang-rt-dev
        qt6-base-dev xvfb xauth xdotool imagemagick fonts-dejavu-core vttest
        socat)
    # Packaging and the checks of what gets installed: the man page, the
    # completion, the .deb.
    need+=(dpkg-dev file man-db groff-base bash-completion)
    local missing=()
    for p in "${need[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "Installing ${missing[*]}..." >&2
    $sudo apt-get update >&2 && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}" >&2
}

# Configures and builds into $1 with extra cmake arguments; quiet unless it fails.
pellux_build() {
    local dir=$1; shift
    local log="$dir/build.log"
    mkdir -p "$dir"
    if ! { cmake -S "$PELLUX_TOP" -B "$dir" -G Ninja "$@" && ninja -C "$dir" ${PELLUX_JOBS:+-j "$PELLUX_JOBS"}; } >"$log" 2>&1; then
        cat "$log" >&2
        echo "Build failed (log: $log)" >&2
        return 1
    fi
}
