#!/usr/bin/env bash
# Packages the current commit a second time, in another build folder, and checks that
# both .deb files have the same bytes: no build path, build time or other accident of
# the build is inside. The first package comes from build/ (VELMORAEQ_BUILD_DIR), the
# second from build-reproducible/ (or the folder given), which builds only what the
# package holds and is kept for the next run.
#   scripts/check-reproducible.sh [SECOND_BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."

first=${VELMORAEQ_BUILD_DIR:-build}
second=${1:-build-reproducible}

if [[ "$(realpath -m "$first")" == "$(realpath -m "$second")" ]]; then
    echo "check-reproducible.sh: the second build folder must differ from $first" >&2
    exit 2
fi

first_deb=$(VELMORAEQ_BUILD_DIR=$first scripts/package.sh | tail -n 1)
second_deb=$(VELMORAEQ_BUILD_DIR=$second scripts/package.sh | tail -n 1)
sha256sum "$first_deb" "$second_deb"

if cmp -s "$first_deb" "$second_deb"; then
    echo "check-reproducible.sh: the two packages are identical"
    exit 0
fi

# Which members and which files differ, for the log.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for deb in "$first_deb" "$second_deb"; do
    mkdir -p "$work/$(basename "$(dirname "$deb")")"
    dpkg-deb -R "$deb" "$work/$(basename "$(dirname "$deb")")"
done
diff -r "$work/$(basename "$(dirname "$first_deb")")" "$work/$(basename "$(dirname "$second_deb")")" >&2 || true
echo "check-reproducible.sh: $first_deb and $second_deb differ" >&2
exit 1
