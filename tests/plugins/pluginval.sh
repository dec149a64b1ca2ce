#!/usr/bin/env bash
# Validates a built plug-in as hosts validate plug-ins: pluginval at strictness 10,
# editor tests included, under an Xvfb of its own and with a HOME of its own (so that
# it finds no other plug-ins and writes no settings of the user's).
#   pluginval.sh <pluginval binary> <skip exit code> <VST3 bundle path | LV2 URI> [LV2 folder]
# pluginval lives outside the repository; where it is absent the test is skipped, saying why.
set -uo pipefail

validator=$1 skip_code=$2 plugin=$3 lv2_folder=${4:-}

if [[ ! -x "$validator" ]]; then
    echo "SKIPPED: pluginval not found at $validator (it is not part of the repository)"
    exit "$skip_code"
fi

for tool in xvfb-run xauth; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: run scripts/install-deps.sh --test"
        exit 1
    fi
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
log="$home/pluginval.log"

# An LV2 plug-in is named by URI and looked up in the LV2 folders. The framework's
# LV2 host inside pluginval searches ~/.lv2 and the system folders and ignores
# LV2_PATH, so the bundle is linked into this run's own ~/.lv2 as well.
environment=(HOME="$home")
if [[ -n "$lv2_folder" ]]; then
    environment+=(LV2_PATH="$lv2_folder")
    mkdir -p "$home/.lv2"
    for bundle in "$lv2_folder"/*.lv2; do
        ln -s "$bundle" "$home/.lv2/"
    done
fi

start=$(date +%s)
env -u DISPLAY "${environment[@]}" \
    xvfb-run -a -s "-screen 0 1280x800x24" \
    "$validator" --strictness-level 10 --validate "$plugin" >"$log" 2>&1
status=$?
seconds=$(( $(date +%s) - start ))

# Success is exit status 0 with no failed test; the log is kept in the output either way.
cat "$log"
if [[ $status -ne 0 ]] || grep -q '^!!! Test' "$log"; then
    echo "pluginval FAILED on $plugin (exit $status, ${seconds} s)"
    exit 1
fi
echo "pluginval passed on $plugin in ${seconds} s"
