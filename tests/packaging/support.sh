# Shared by the packaging tests (sourced): failure reporting, a scratch
# folder, and the options that the program's own help lists.

set -euo pipefail
export LC_ALL=C.UTF-8

failed=0
# Reports a failed check and goes on with the others.
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
# Ends the test: status 1 when a check failed.
finish() {
  if [ "$failed" -ne 0 ]; then
    echo "some checks failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Prints, one a line, "NAME<TAB>VALUE<TAB>DESCRIPTION" for each option that
# `PROGRAM [COMMAND] --help` lists: NAME is the long name (the short one when
# there is none), VALUE the name of its value ("" for a switch), and the
# description joins its continuation lines.
help_options() {
  LC_ALL=C.UTF-8 "$@" --help | awk '
    function flush() { if (name != "") print name "\t" value "\t" text; name = "" }
    /^[ \t]+-/ {
      flush()
      line = $0
      sub(/^[ \t]+/, "", line)
      # "-o, --output <OUTPUT>   Text", "--glow   Text" or "-v   Text"
      if (match(line, /^-[[:alnum:]], +/)) line = substr(line, RLENGTH + 1)
      split(line, parts, / +/)
      name = parts[1]
      sub(/^[^ ]+ */, "", line)
      value = ""
      if (match(line, /^<[^>]+>/)) {
        value = substr(line, 2, RLENGTH - 2)
        sub(/^<[^>]+> */, "", line)
      }
      text = line
      next
    }
    name != "" && /^[ \t][ \t][ \t][ \t]+[^ \t-]/ { t = $0; sub(/^[ \t]+/, "", t); text = text " " t; next }
    { flush() }
    END { flush() }'
}

# Writes a small colour picture in the format that the name's extension
# names, by way of `animefx render` (which converts when no effect is on).
make_picture() {  # PROGRAM PATH
  local ppm="$scratch/.picture.ppm"
  printf 'P6\n4 3\n255\n' >"$ppm"
  printf '\xff\x20\x10\x10\xff\x20\x20\x10\xff\xf0\xf0\xf0' >>"$ppm"
  printf '\x00\x00\x00\x80\x80\x80\xc0\x40\x00\x00\x40\xc0' >>"$ppm"
  printf '\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc' >>"$ppm"
  "$1" render "$ppm" -o "$2" >/dev/null
}

# Checks an installed program on clips: a --version that loads no FFmpeg,
# a clip made of two pictures and rendered again through the video module
# MODULE (that one, not another), and the helper VIDEO_FRAMES counting its
# frames.
check_video() {  # PROGRAM VIDEO_FRAMES MODULE
  local program=$1 frames_tool=$2 module=$3 log="$scratch/.loader.log"
  LD_DEBUG=files "$program" render --version >/dev/null 2>"$log" || fail "$program render --version fails"
  grep -q libavcodec "$log" && fail "$program render --version loads FFmpeg"
  make_picture "$program" "$scratch/.frame1.png"
  make_picture "$program" "$scratch/.frame2.png"
  if ! LD_DEBUG=files "$program" render "$scratch/.frame%d.png" -o "$scratch/.clip.mkv" --video-codec=ffv1 \
    --pix-fmt=bgr0 --quiet 2>"$log"; then
    fail "$program cannot make a clip: $(grep -v '^ *[0-9]*:' "$log")"
    return
  fi
  grep -qF "file=$module " "$log" || fail "$program did not load its video module $module"
  if ! "$program" render "$scratch/.clip.mkv" -o "$scratch/.glow.mkv" --glow --video-codec=ffv1 --pix-fmt=bgr0 \
    --quiet 2>"$log"; then
    fail "$program cannot render a clip: $(cat "$log")"
    return
  fi
  local count
  count=$("$frames_tool" "$scratch/.glow.mkv") || fail "$frames_tool fails"
  [ "$count" = 2 ] || fail "$frames_tool counts '$count' frames in a clip of 2"
}
