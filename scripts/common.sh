# Sourced by the scripts beside it. It changes to the project's top folder.
# shellcheck shell=bash

set -euo pipefail
cd "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/.."

# Debian's own tools and Python, whatever else the user has installed.
export PATH=/usr/bin:/usr/sbin:/bin:/sbin

say() { echo "==> $*" >&2; }

as_root() {
    if ((EUID == 0)); then "$@"; else sudo "$@"; fi
}

# Runs a command as root in a network of its own, which has nothing but loopback. There the
# director can have port 22, and no test can reach or disturb anything else.
#
# It also has processes of its own, with a /proc that shows only them. Their first is tini, which
# passes signals on to the command and reaps the orphans, so that a process that ended leaves /proc.
# When the command ends, the kernel ends whatever it left, such as peers in sessions of their own;
# so does the death of tini, or of this shell when it is root.
in_private_network() {
    as_root setpriv --pdeathsig KILL unshare --net --pid --fork --kill-child --mount-proc \
        tini -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
}

# install_packages GROUP...: installs what is missing of these groups of packages.txt.
install_packages() {
    local group package missing=()
    for group; do
        while read -r package; do
            [[ $(dpkg-query -Wf '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
                missing+=("$package")
        done < <(sed -n "/^\[$group\]/,/^$/{/^[[#]/!p}" scripts/packages.txt | xargs -n 1)
    done
    ((${#missing[@]})) || return 0
    say "Installing ${missing[*]}"
    as_root scripts/install-quietly "${missing[@]}"
}

# build PRESET
build() {
    say "Building build/$1"
    cmake --preset "$1" --log-level=WARNING >/dev/null
    cmake --build --preset "$1"
}
