#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing VelmoraEQ need,
# and only those that are missing: --package adds what making the Debian package
# needs, --test what the tests need (the package's checks included). Needs root (or
# sudo) when something is missing.
set -euo pipefail

packages=(
    # build
    build-essential cmake pkg-config git
    juce-modules-source
    libasound2-dev libjack-jackd2-dev
    libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev libgl-dev
    libsndfile1-dev libflac-dev libtag1-dev libcli11-dev
    libhwy-dev
    # links velmoraeq-render without the libraries of the code it leaves out
    lld
    # the LV2 plug-in's glue is built on the LV2 headers
    lv2-dev
    fonts-dejavu-core
)

# Making and checking the Debian package (scripts/package.sh); the tests check it too.
if [[ "${1:-}" == "--package" || "${1:-}" == "--test" ]]; then
    packages+=(
        dpkg-dev file help2man gzip
        lintian appstream desktop-file-utils man-db groff-base
    )
fi

if [[ "${1:-}" == "--test" ]]; then
    packages+=(
        libgtest-dev libbenchmark-dev libfftw3-dev
        clang-14 libclang-rt-14-dev
        xvfb xdotool x11-utils imagemagick
        jackd2 libjack-jackd2-0
        # the package on a minimal Debian (tests/package)
        debootstrap
        # plug-in hosts and checkers, desktop-entry checker
        lilv-utils liblilv-dev jalv sordi ecasound desktop-file-utils util-linux
        # Audacity, where most Linux users would apply an equaliser (its script-pipe
        # module comes in the package); its dialogs are read through the accessibility
        # bus (launcher and registry, and the client library)
        audacity at-spi2-core libatspi2.0-dev
        # Ardour 7: its session tools (ardour7-lua, ardour7-export), run headless, and
        # its window (ardour), for the editor under Xvfb
        ardour
        # Qtractor, driven through xdotool on a stand-in for the ALSA sequencer
        qtractor
        # pluginval (kept outside the repository) at run time, and xvfb-run's xauth
        libasound2 libbrotli1 libflac12 libfreetype6 libjpeg62-turbo libogg0 libpng16-16
        libvorbis0a libvorbisenc2 libvorbisfile3 xauth
        # the application on PipeWire: a private session per test (bus, server, session
        # manager, the null sink of pipewire-pulse), its JACK library and ALSA plug-in
        pipewire pipewire-bin pipewire-jack pipewire-pulse pipewire-alsa wireplumber dbus-daemon
    )
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi

# pipewire-alsa's package makes PipeWire the ALSA default of every program on the
# machine. The tests reach its plug-in through a private ~/.asoundrc instead, so where
# this script installs it, the machine's ALSA default stays as it was: the file that
# redirects it is diverted (dpkg-divert --list shows it; --remove --rename restores it).
alsa_default=/etc/alsa/conf.d/99-pipewire-default.conf
if [[ " ${missing[*]} " == *" pipewire-alsa "* ]] && ! dpkg-divert --list "$alsa_default" | grep -q .; then
    "${sudo_cmd[@]}" dpkg-divert --local --rename --add \
        --divert "$alsa_default.disabled-machine-wide" "$alsa_default"
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
