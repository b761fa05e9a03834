#!/bin/bash
# Installs what the build needs when it is missing (apt-get as root; otherwise says what to install).
# Prints nothing when everything is there.
need=()
for pkg in cmake g++ pkg-config libasound2-dev libjack-jackd2-dev libedit-dev libgtest-dev; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "Installing ${need[*]} ..."
    apt-get install -y "${need[@]}" >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y "${need[@]}" >/dev/null; }
else
    echo "tapedeck needs: ${need[*]} (install them with: sudo apt-get install ${need[*]})"
    exit 1
fi
