#!/usr/bin/env bash
# Makes caldrith-cinderhaul_<version>_<arch>.deb from a build folder's products:
#   build-deb.sh VERSION VST3_BUNDLE LV2_BUNDLE STANDALONE RENDERER PRESET_FOLDER OUT_FOLDER
# The binaries are stripped copies; the dependencies are what dpkg-shlibdeps finds they link.
set -euo pipefail

version="$1" vst3="$2" lv2="$3" standalone="$4" renderer="$5" presets="$6" out="$7"
here="$(cd "$(dirname "$0")" && pwd)"
package=caldrith-cinderhaul
architecture="$(dpkg --print-architecture)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/root"
docs="$root/usr/share/doc/$package"
mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/lib/vst3" "$root/usr/lib/lv2" \
         "$root/usr/share/vst3/presets/Quorvane Audio/Caldrith Cinderhaul" "$root/usr/share/man/man1" "$docs"

cp -R "$vst3" "$root/usr/lib/vst3/"
cp -R "$lv2" "$root/usr/lib/lv2/"
install -m 755 "$standalone" "$root/usr/bin/caldrith-cinderhaul"
install -m 755 "$renderer" "$root/usr/bin/cinderhaul-render"
install -m 644 "$presets"/*.vstpreset "$root/usr/share/vst3/presets/Quorvane Audio/Caldrith Cinderhaul/"

# Plug-in modules are loaded, not run: no execute bit. Nothing carries symbols or build notes.
find "$root/usr/lib" -name '*.so' -exec chmod 644 {} +
find "$root/usr/lib" "$root/usr/bin" -type f \( -name '*.so' -o -perm -u+x \) -print0 |
  xargs -0 strip --remove-section=.comment --remove-section=.note --strip-unneeded

for page in caldrith-cinderhaul.1 cinderhaul-render.1; do
  sed "s/@VERSION@/$version/g" "$here/$page" | gzip -9n > "$root/usr/share/man/man1/$page.gz"
done
sed "s/@VERSION@/$version/g" "$here/changelog" | gzip -9n > "$docs/changelog.gz"
install -m 644 "$here/copyright" "$docs/copyright"

find "$root" -type d -exec chmod 755 {} +
find "$root/usr/share" "$root/usr/lib" -type f -exec chmod go-w {} +

# The libraries the binaries link, as package dependencies (dpkg-shlibdeps wants a debian/control).
mkdir -p "$work/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" > "$work/debian/control"
mapfile -d '' binaries < <(find "$root/usr/lib" "$root/usr/bin" -type f \( -name '*.so' -o -perm -u+x \) -print0)
depends="$(cd "$work" && dpkg-shlibdeps -O "${binaries[@]}" | sed -n 's/^shlibs:Depends=//p')"

installed_size="$(du -sk --exclude=DEBIAN "$root" | cut -f1)"
sed -e "s/@VERSION@/$version/" -e "s/@ARCHITECTURE@/$architecture/" -e "s/@INSTALLED_SIZE@/$installed_size/" \
    -e "s/@DEPENDS@/$depends/" "$here/control.in" > "$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$out"
deb="$out/${package}_${version}_${architecture}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" > /dev/null
echo "$deb"
