#!/usr/bin/env bash
# Fetches the JUCE 8.0.6 source tree (Debian's source package, with its patches applied) into a
# cache outside the repository, reusing it when it is already there. Prints the tree's path.
set -euo pipefail

cache="${CINDERHAUL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cinderhaul}"
juceVersion="8.0.6+ds-2"
juceTree="$cache/juce-8.0.6+ds"

if [ ! -f "$juceTree/CMakeLists.txt" ]; then
  # The JUCE 8 source comes from Debian's next release as a source package, fetched with a
  # private apt list and state so the system's own sources stay untouched.
  mirror="$(bash "$(dirname "$0")/debian-mirror.sh")"
  state="$cache/apt"
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$cache/unpack"
  echo "deb-src $mirror trixie main" > "$state/sources.list"
  opts=(-o "Dir::Etc::sourcelist=$state/sources.list" -o Dir::Etc::sourceparts=/dev/null
        -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache")
  apt-get "${opts[@]}" update -qq >&2
  rm -rf "$cache/unpack"/*
  (cd "$cache/unpack" && apt-get "${opts[@]}" source -qq "juce=$juceVersion" >&2)
  rm -rf "$juceTree"
  mv "$cache/unpack/juce-8.0.6+ds" "$juceTree"
  rm -rf "$cache/unpack"
fi

# Our own mends to JUCE's plug-in wrappers, on top of Debian's patches, in the order of their
# series file; each file says at its top why, and its Check line names a file of the tree and a line
# the mend puts there. A mend already in the tree is left as it is, so this runs safely every time.
patches="$(cd "$(dirname "$0")/.." && pwd)/patches/juce"
while read -r mend; do
  [ -n "$mend" ] || continue
  check=$(sed -n 's/^Check: //p' "$patches/$mend" | head -n 1)
  if grep -qF -- "${check#* }" "$juceTree/${check%% *}" 2>/dev/null; then
    continue
  fi
  if ! patch -d "$juceTree" -p1 -N --dry-run -s -f < "$patches/$mend" > /dev/null 2>&1; then
    echo "setup: our JUCE mend $mend does not apply to $juceTree" >&2
    exit 1
  fi
  patch -d "$juceTree" -p1 -N -s -f < "$patches/$mend" >&2
  echo "setup: applied our JUCE mend $mend" >&2
done < "$patches/series"
echo "$juceTree"
