#!/usr/bin/env bash
# The Debian package that `cpack -G DEB` builds: its fields, its dependencies
# (those dpkg-shlibdeps finds for the program, with their versions), its
# files, and the program it holds, run from a scratch root made with dpkg -x.
#   package_test.sh BUILD_DIR VIDEO_MODULE
# VIDEO_MODULE is the video module's path under the prefix.
source "$(dirname "$0")/support.sh"

build=$1
video_module=$2
out="$scratch/out"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$scratch/cpack.log" 2>&1; then
  fail "cpack -G DEB failed: $(cat "$scratch/cpack.log")"
  finish
fi
packages=("$out"/*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || { fail "expected one .deb, found: ${packages[*]}"; finish; }
deb=${packages[0]}
field() { dpkg-deb --field "$deb" "$1"; }

version=$("$build/window/animefx" render --version)
[ "$(field Package)" = animefx ] || fail "Package is '$(field Package)'"
[ "animefx $(field Version)" = "$version" ] || fail "Version '$(field Version)' is not that of '$version'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ "$(basename "$deb")" = "animefx_$(field Version)_$(field Architecture).deb" ] || fail "file named $(basename "$deb")"
[ "$(field Section)" = graphics ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"

root="$scratch/root"
dpkg -x "$deb" "$root"

# The dependencies: every one that dpkg-shlibdeps gives for the packaged
# program and its video module, versions included, is among the package's.
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ *$//' | sort)
shlibs=$(
  cd "$scratch" && mkdir -p debian && touch debian/control &&
    dpkg-shlibdeps -O "$root/usr/bin/animefx" "$root/usr/$video_module" 2>/dev/null | sed -n 's/^shlibs:Depends=//p' |
    tr ',' '\n' | sed 's/^ *//; s/ *$//' | sort
)
[ -n "$shlibs" ] || fail "dpkg-shlibdeps found no dependencies"
missing=$(comm -23 <(echo "$shlibs") <(echo "$depends"))
[ -z "$missing" ] || fail "Depends lacks what dpkg-shlibdeps gives: $(echo $missing)"
# and every package that holds a reader or writer of the formats animefx takes.
for package in $("$build/packaging/animefx_image_formats" --packages); do
  grep -qE "^$package( |$)" <<<"$depends" || fail "Depends lacks $package, which holds Qt's reader of formats animefx reads"
done
grep -qE '^libqt6widgets6 \(>= [0-9.]+\)$' <<<"$depends" || fail "Depends lacks a versioned libqt6widgets6: $(echo $depends)"
# FFmpeg's libraries, which only the video module links.
for library in libavcodec libavformat libavutil libswscale; do
  grep -qE "^$library[0-9]+ \(>= [0-9.:~-]+\)$" <<<"$depends" || fail "Depends lacks a versioned $library: $(echo $depends)"
done

# The Slurm client is what animefx-slurm needs, not what animefx needs.
grep -qE '(^|, )slurm-client($|,| )' <<<"$(field Suggests)" || fail "Suggests lacks slurm-client: '$(field Suggests)'"
grep -q slurm <<<"$depends" && fail "Depends names Slurm: $(echo $depends)"

# The files, owned by root, under /usr.
contents=$(dpkg-deb --contents "$deb")
awk '$2 != "root/root" { exit 1 }' <<<"$contents" || fail "files not owned by root/root"
for path in usr/bin/animefx usr/bin/animefx-slurm "usr/$video_module" usr/libexec/animefx/video-frames usr/share/man/man1/animefx.1.gz usr/share/bash-completion/completions/animefx; do
  grep -q " \./$path$" <<<"$contents" || fail "the package lacks /$path"
done
for pattern in 'usr/share/applications/[^/]+\.desktop' 'usr/share/metainfo/[^/]+\.metainfo\.xml' \
  'usr/share/icons/hicolor/scalable/apps/[^/]+\.svg' 'usr/share/icons/hicolor/256x256/apps/[^/]+\.png'; do
  grep -qE " \./$pattern$" <<<"$contents" || fail "the package has no file like /$pattern"
done

# The program from the scratch root: its version, and a real rendering.
program="$root/usr/bin/animefx"
[ "$("$program" render --version)" = "$version" ] || fail "the packaged animefx render --version is not '$version'"
make_picture "$build/window/animefx" "$scratch/in.png"
if "$program" render "$scratch/in.png" -o "$scratch/out.png" --glow --bleed 2>"$scratch/err"; then
  [ "$(head -c 8 "$scratch/out.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the packaged animefx wrote no PNG"
else
  fail "the packaged animefx fails to render: $(cat "$scratch/err")"
fi
check_video "$program" "$root/usr/libexec/animefx/video-frames" "$root/usr/$video_module"

finish
