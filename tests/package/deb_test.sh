#!/usr/bin/env bash
# The Debian package: made by cpack, its metadata and file list, lintian
# without errors, then unpacked into a clean directory tree, where the
# installed tool prints its version and reduces a sample with the installed
# module, byte for byte as the built tool does.
set -euo pipefail
build=$1 work=$2 built_tool=$3 source=$4 version=$5
rm -rf "$work"
mkdir -p "$work"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"; exit 1
fi
debs=("$work"/out/*.deb)
[ "${#debs[@]}" -eq 1 ] || { echo "expected one package: ${debs[*]}"; exit 1; }
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "zelvocolor_${version}_${arch}.deb" ] || { echo "name: $deb"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zelvocolor ] || { echo "Package: $(field Package)"; exit 1; }
[ "$(field Version)" = "$version" ] || { echo "Version: $(field Version)"; exit 1; }
[ "$(field Architecture)" = "$arch" ] || { echo "Architecture: $(field Architecture)"; exit 1; }
[ "$(field Section)" = graphics ] || { echo "Section: $(field Section)"; exit 1; }
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || { echo "no maintainer or description"; exit 1; }
depends=$(field Depends)
for needed in libspng0 libjpeg62-turbo libstdc++6 libc6; do
    tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$needed" ||
        { echo "Depends lacks $needed: $depends"; exit 1; }
done

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' | sort >"$work/files"
for path in /usr/bin/zelvocolor /usr/lib/zelvocolor/ZelvoColor.so \
            /usr/share/man/man1/zelvocolor.1.gz /usr/share/doc/zelvocolor/README.md \
            /usr/share/doc/zelvocolor/copyright /usr/share/doc/zelvocolor/changelog.gz; do
    grep -qx "$path" "$work/files" || { echo "the package lacks $path"; cat "$work/files"; exit 1; }
done
if grep -v -e '^/usr/bin/' -e '^/usr/lib/zelvocolor/' -e '^/usr/share/man/man1/' \
        -e '^/usr/share/doc/zelvocolor/' -e '/$' "$work/files" | grep .; then
    echo "files outside the package's places"; exit 1
fi
grep -q "Permission is hereby granted" <(dpkg-deb --fsys-tarfile "$deb" |
    tar -xOf - ./usr/share/doc/zelvocolor/copyright) || { echo "no licence text in copyright"; exit 1; }

if ! lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1; then
    echo "lintian:"; cat "$work/lintian.log"; exit 1
fi
cat "$work/lintian.log"

root="$work/root"
dpkg -x "$deb" "$root"
tool="$root/usr/bin/zelvocolor"
version_line=$(env -i PATH=/usr/bin:/bin "$tool" --version)
[ "$version_line" = "zelvocolor $version" ] || { echo "--version: $version_line"; exit 1; }
env -i PATH=/usr/bin:/bin "$tool" -q -n 16 --dither 50 "$source/samples/chelsea.png" "$work/installed.png"
"$built_tool" -q -n 16 --dither 50 "$source/samples/chelsea.png" "$work/built.png"
cmp "$work/installed.png" "$work/built.png"
zcat "$root/usr/share/man/man1/zelvocolor.1.gz" | groff -man -Tutf8 -ww -z

# It is the installed module the tool runs: without it the tool cannot work.
mv "$root/usr/lib/zelvocolor/ZelvoColor.so" "$work/moved.so"
status=0
"$tool" -q "$source/samples/chelsea.png" "$work/none.png" 2>"$work/none.err" || status=$?
[ "$status" -eq 4 ] || { echo "without the module: status $status"; cat "$work/none.err"; exit 1; }
echo "installed and ran $(basename "$deb")"
