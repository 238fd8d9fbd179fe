#!/usr/bin/env bash
# Repaints the pedal's face and writes resources/skin.png and resources/toggle.png.
#
#   tools/artwork/generate.sh            paint (checks that the tools and fonts are there first)
#   tools/artwork/generate.sh --install  install the Debian packages it needs, then paint
#
# Not part of the build: the build embeds the committed PNGs. Run this after changing
# paint_face.py, look at the result and commit both PNGs together.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
packages=(python3 python3-numpy python3-pil python3-scipy fonts-texgyre)

if [[ "${1:-}" == "--install" ]]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}"
fi

# Debian's own interpreter, so that its numpy, Pillow and SciPy are the ones used.
python=/usr/bin/python3
font=/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreschola-bold.otf
if [[ ! -x "$python" ]] || ! "$python" -c "import numpy, PIL, scipy" 2>/dev/null || [[ ! -f "$font" ]]; then
    echo "Missing tools or fonts. Install them with:" >&2
    echo "    apt-get install ${packages[*]}" >&2
    echo "or run: $0 --install" >&2
    exit 1
fi

"$python" "$here/paint_face.py" "$root/resources"
echo "Wrote $root/resources/skin.png and $root/resources/toggle.png"
