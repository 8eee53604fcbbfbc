#!/usr/bin/env bash
# The Debian package: made by cpack, its metadata and file list, lintian
# without errors, then unpacked into a clean directory tree, where the
# installed tool prints its version and reduces a sample with the installed
# module, byte for byte as the built tool does, and a program built against
# the installed library with pkg-config reduces an image as the tool does.
set -euo pipefail
build=$1 work=$2 built_tool=$3 source=$4 version=$5 library_version=$6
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
for needed in libspng0 libjpeg62-turbo libisal2 libstdc++6 libc6; do
    tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$needed" ||
        { echo "Depends lacks $needed: $depends"; exit 1; }
done

# The sixth field is the path (a symbolic link's line goes on "-> TARGET").
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | sort >"$work/files"
for path in /usr/bin/zelvocolor /usr/lib/zelvocolor/ZelvoColor.so \
            /usr/lib/libzelvocolor.so.$library_version /usr/lib/libzelvocolor.so.1 /usr/lib/libzelvocolor.so \
            /usr/include/zelvocolor.h /usr/lib/pkgconfig/zelvocolor.pc \
            /usr/share/man/man1/zelvocolor.1.gz /usr/share/doc/zelvocolor/README.md \
            /usr/share/doc/zelvocolor/copyright /usr/share/doc/zelvocolor/changelog.gz; do
    grep -qx "$path" "$work/files" || { echo "the package lacks $path"; cat "$work/files"; exit 1; }
done
if grep -v -e '^/usr/bin/' -e '^/usr/lib/zelvocolor/' -e '^/usr/share/man/man1/' \
        -e '^/usr/share/doc/zelvocolor/' -e '^/usr/lib/libzelvocolor\.so' \
        -e '^/usr/lib/pkgconfig/zelvocolor\.pc$' -e '^/usr/include/zelvocolor\.h$' \
        -e '/$' "$work/files" | grep .; then
    echo "files outside the package's places"; exit 1
fi
# The library's shlibs entry and the ldconfig trigger.
dpkg-deb -e "$deb" "$work/control"
grep -qx "libzelvocolor 1 zelvocolor (>= $version)" "$work/control/shlibs" ||
    { echo "shlibs:"; cat "$work/control/shlibs"; exit 1; }
grep -qx "activate-noawait ldconfig" "$work/control/triggers" || { echo "no ldconfig trigger"; exit 1; }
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

# A program built against the installed header and library, with the flags
# pkg-config gives for the unpacked tree, finds the installed module by
# itself and gives the tool's pixels.
export PKG_CONFIG_PATH="$root/usr/lib/pkgconfig"
soname=$(objdump -p "$root/usr/lib/libzelvocolor.so.$library_version" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libzelvocolor.so.1 ] || { echo "soname: $soname"; exit 1; }
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror -o "$work/library_use" "$source/tests/package/library_use.c" \
    $(pkg-config --cflags --libs zelvocolor) -Wl,-rpath,"$root/usr/lib"
env -i PATH=/usr/bin:/bin "$work/library_use" "$work/synthetic.ppm" "$work/library.ppm" |
    grep -q "module $root/usr/lib/zelvocolor/ZelvoColor.so" || { echo "the library's module"; exit 1; }
"$built_tool" -q -n 16 "$work/synthetic.ppm" "$work/tool.ppm"
cmp "$work/library.ppm" "$work/tool.ppm"

# It is the installed module the tool runs: without it the tool cannot work.
mv "$root/usr/lib/zelvocolor/ZelvoColor.so" "$work/moved.so"
status=0
"$tool" -q "$source/samples/chelsea.png" "$work/none.png" 2>"$work/none.err" || status=$?
[ "$status" -eq 4 ] || { echo "without the module: status $status"; cat "$work/none.err"; exit 1; }
echo "installed and ran $(basename "$deb")"
