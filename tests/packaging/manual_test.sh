#!/usr/bin/env bash
# The installed manual page against the program it describes: every option of
# `animefx --help` and `animefx render --help` with its description (range and
# default), the sections a user looks for, no option that the program lacks,
# the program's version, and examples that run as printed.
#   manual_test.sh BUILD_DIR
source "$(dirname "$0")/support.sh"

build=$1
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
program="$prefix/bin/animefx"
page="$prefix/share/man/man1/animefx.1.gz"
[ -f "$page" ] || { fail "no manual page at share/man/man1/animefx.1.gz"; finish; }

# groff's own complaints about the page (as lintian checks them).
warnings=$(MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || true
[ -z "$warnings" ] || fail "man reports: $warnings"

# The page as a reader sees it, each paragraph on one line, spaces collapsed.
text=$(MANWIDTH=2000 man -E UTF-8 -l "$page" 2>/dev/null | sed -E 's/[[:space:]]+/ /g; s/^ //')
flat=$(tr '\n' ' ' <<<"$text" | sed -E 's/ +/ /g')

section() {  # NAME: the lines of one section
  awk -v name="$1" '/^[A-Z][A-Z ]*$/ { inside = ($0 == name); next } inside' <<<"$text"
}

for name in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  [ -n "$(section "$name")" ] || fail "no $name section"
done
for variable in ANIMEFX_SIMD ANIMEFX_THREADS; do
  section ENVIRONMENT | grep -q "^$variable\b" || fail "ENVIRONMENT does not describe $variable"
done
for status in 0 1 2; do
  section "EXIT STATUS" | grep -qE "^$status( |$)" || fail "EXIT STATUS does not give status $status"
done
section SYNOPSIS | grep -qF 'animefx render INPUT' || fail "SYNOPSIS lacks animefx render"
# The files the program keeps, and the window's menus, zoom, original and looks.
section FILES | grep -qF '~/.config/animefx/last-look.json' || fail "FILES does not name last-look.json"
description=$(section DESCRIPTION)
for word in 'ファイル(F)' '編集(E)' '画像(G)' '表示(V)' '全体表示' 'Ctrl+wheel\|mouse wheel' '元画像を表示' \
  '設定を開く' 'コマンドラインとしてコピー'; do
  grep -q -- "$word" <<<"$description" || fail "the window's description lacks '$word'"
done
grep -qF -- 'the \ key' <<<"$description" || fail "the window's description lacks the \\ key"
# The description is the page's own: the summary that help2man would take
# from `animefx render --help` says again what its own words say.
render_help=$("$program" render --help)
summary=$(awk 'NR > 1 && NF { print; exit }' <<<"$render_help")
[ -n "$summary" ] || fail "animefx render --help gives no summary"
! grep -qF -- "$summary" <<<"$description" || fail "DESCRIPTION repeats the help's summary '$summary'"

# Every option, with its value and the description that the help gives it.
declare -A known=()
for command in "" render; do
  while IFS=$'\t' read -r option value description; do
    known[$option]=1
    entry="$option${value:+ $value} $description"
    grep -qF -- "$entry" <<<"$flat" || fail "the manual lacks '$entry'${command:+ (animefx $command)}"
  done < <(help_options "$program" $command)
done
[ "${#known[@]}" -gt 0 ] || fail "the help lists no options"

# No option that the program does not take (a renamed option left behind).
for option in $(grep -oE -- '(^|[^[:alnum:]-])--[[:alnum:]][[:alnum:]-]*' <<<"$flat" | grep -oE -- '--.*' | sort -u); do
  [ -n "${known[$option]:-}" ] || fail "the manual names $option, which animefx does not take"
done

version=$("$program" render --version)
grep -qF "$version" <<<"$text" || fail "the page is not of '$version'"

# The examples run as printed (pictures named in them are made first).
examples="$scratch/examples"
mkdir -p "$examples"
ran=0
while read -r line; do
  read -ra words <<<"$line"
  at=-1
  for i in "${!words[@]}"; do [ "${words[$i]}" = animefx ] && { at=$i; break; }; done
  [ "$at" -ge 0 ] && [ "${words[$((at + 1))]:-}" = render ] || continue
  previous=""
  for word in "${words[@]:at+2}"; do
    if [ "$previous" = -o ]; then
      case $word in */) mkdir -p "$examples/$word" ;; esac
    elif [[ $word =~ \.(png|jpg|jpeg|bmp|ppm)$ && ! -e $examples/$word ]]; then
      make_picture "$program" "$examples/$word"
    fi
    previous=$word
  done
  if ! (cd "$examples" && env "${words[@]:0:at}" "$program" "${words[@]:at+1}" >/dev/null 2>"$scratch/err"); then
    fail "example '$line' fails: $(cat "$scratch/err")"
  fi
  ran=1
done < <(section EXAMPLES | grep -E '^([A-Z_]+=[^ ]+ )*animefx ')
[ "$ran" -eq 1 ] || fail "no example of animefx render"

finish
