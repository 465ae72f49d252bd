#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: the files a desktop expects, each
# valid by its own ecosystem's validator (desktop-file-validate,
# appstreamcli), under one reverse-DNS id; icons at the sizes their folders
# name; the picture types of the desktop entry those Qt reads.
#   install_test.sh BUILD_DIR IMAGE_FORMATS_TOOL VIDEO_MODULE
# VIDEO_MODULE is the video module's path under the prefix.
source "$(dirname "$0")/support.sh"

build=$1
formats_tool=$2
video_module=$3
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

# The id, from the one desktop entry installed.
entries=("$prefix"/share/applications/*.desktop)
[ ${#entries[@]} -eq 1 ] && [ -f "${entries[0]}" ] || { fail "expected one desktop entry, found: ${entries[*]}"; finish; }
entry=${entries[0]}
id=$(basename "$entry" .desktop)
[[ $id =~ ^[a-z][a-z0-9-]*(\.[A-Za-z0-9_-]+){2,}$ ]] || fail "the desktop id '$id' is not reverse-DNS"

# Exactly these files, and nothing else (no test program, no library but
# the video module).
icon_sizes=(16 22 24 32 48 64 128 256 512)
expected=(
  bin/animefx
  bin/animefx-slurm
  libexec/animefx/video-frames
  "$video_module"
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/icons/hicolor/scalable/apps/$id.svg
  share/man/man1/animefx.1.gz
  share/bash-completion/completions/animefx
)
for size in "${icon_sizes[@]}"; do expected+=("share/icons/hicolor/${size}x$size/apps/$id.png"); done
sources="$(cd "$(dirname "$0")/../.." && pwd)"
for preset in "$sources"/presets/*.json; do expected+=("share/animefx/presets/$(basename "$preset")"); done
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$installed" = "$wanted" ] ||
  fail "installed files differ from the expected ones:$(diff <(echo "$wanted") <(echo "$installed") | grep '^[<>]' | tr '\n' ' ')"

[ -x "$prefix/bin/animefx" ] || fail "bin/animefx is not executable"
# animefx-slurm runs the animefx beside it on the nodes, and knows every
# picture format animefx reads.
if [ -x "$prefix/bin/animefx-slurm" ]; then
  "$prefix/bin/animefx-slurm" --help | grep -q -- '--chunk=FRAMES' || fail "bin/animefx-slurm --help lacks --chunk"
  grep -q '@ANIMEFX' "$prefix/bin/animefx-slurm" && fail "bin/animefx-slurm has unfilled @...@ fields"
  bash -n "$prefix/bin/animefx-slurm" || fail "bin/animefx-slurm is no valid bash"
else
  fail "bin/animefx-slurm is not executable"
fi
version=$("$prefix/bin/animefx" render --version) || fail "bin/animefx render --version fails"
[[ $version =~ ^animefx\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "bin/animefx render --version printed '$version'"
# The bundled looks are presets the installed program takes.
for preset in "$prefix"/share/animefx/presets/*.json; do
  "$prefix/bin/animefx" render --preset "$preset" --save-preset "$scratch/look.json" ||
    fail "the installed program refuses $preset"
done
# Clips, through the installed video module.
check_video "$prefix/bin/animefx" "$prefix/libexec/animefx/video-frames" "$prefix/$video_module"

# The desktop entry.
if ! report=$(desktop-file-validate "$entry" 2>&1) || grep -qiE '(error|warning):' <<<"$report"; then
  fail "desktop-file-validate: $report"
fi
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Type)" = Application ] || fail "Type is not Application"
[ "$(key Exec)" = "animefx %F" ] || fail "Exec is '$(key Exec)', not 'animefx %F'"
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)', not the id"
[ -n "$(key Name)" ] || fail "no Name"
grep -qP '[\p{Han}\p{Hiragana}\p{Katakana}]' <<<"$(key 'Name\[ja\]')" || fail "no Japanese Name[ja]"
[ -n "$(key Comment)" ] || fail "no Comment"
[[ ";$(key Categories)" == *";Graphics;"* ]] || fail "Categories '$(key Categories)' lack Graphics"
qt_types=$("$formats_tool" --mime-types) || fail "$formats_tool failed"
[ "$(key MimeType)" = "$qt_types" ] || fail "MimeType '$(key MimeType)' is not what animefx reads: '$qt_types'"
for type in image/png image/jpeg image/bmp; do
  [[ ";$(key MimeType)" == *";$type;"* ]] || fail "MimeType lacks $type"
done

# Every package that holds a reader or writer of the formats animefx takes is
# one that scripts/install-deps.sh installs.
format_packages=$("$formats_tool" --packages) || fail "$formats_tool --packages failed"
[ -n "$format_packages" ] || fail "$formats_tool --packages lists no package"
installed_by_script=$(sed -n '/^packages=(/,/^)/p' "$sources/scripts/install-deps.sh" | tr -s ' \t()' '\n')
for package in $format_packages; do
  grep -qxF "$package" <<<"$installed_by_script" ||
    fail "scripts/install-deps.sh does not install $package, which holds Qt's reader of formats animefx reads"
done

# The AppStream metadata.
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
report=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
tag() { grep -oP "<$1[^>]*>\K[^<]*(?=</$1>)" "$metainfo" | head -n1; }
[ "$(tag id)" = "$id" ] || fail "metainfo id '$(tag id)' is not '$id'"
[ "$(tag launchable)" = "$id.desktop" ] || fail "metainfo launchable '$(tag launchable)' is not '$id.desktop'"
grep -q '<description>' "$metainfo" || fail "metainfo has no description"
[[ $(tag image) =~ ^https?://.+\.png$ ]] || fail "metainfo has no screenshot image URL"

# Icons: each PNG is as large as its folder says; the SVG renders.
for size in "${icon_sizes[@]}"; do
  png="$prefix/share/icons/hicolor/${size}x$size/apps/$id.png"
  [ -f "$png" ] || continue
  signature=$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')
  width=$((16#$(od -An -tx1 -j16 -N4 "$png" | tr -d ' \n')))
  height=$((16#$(od -An -tx1 -j20 -N4 "$png" | tr -d ' \n')))
  [ "$signature" = 89504e470d0a1a0a ] && [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
    fail "${size}x$size icon is not a ${size}×$size PNG (${width}×$height)"
done
rsvg-convert --width=8 --height=8 "$prefix/share/icons/hicolor/scalable/apps/$id.svg" >/dev/null ||
  fail "the scalable icon does not render"

finish
