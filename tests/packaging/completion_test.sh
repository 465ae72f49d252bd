#!/usr/bin/env bash
# The installed bash completion, driven as bash drives it: every option of
# `animefx render --help` and `animefx join --help` is offered, values come
# from the help's words or are files, pictures are offered where the program
# takes pictures and videos where join takes segments.
#   completion_test.sh BUILD_DIR
source "$(dirname "$0")/support.sh"

build=$1
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
completion="$prefix/share/bash-completion/completions/animefx"
[ -f "$completion" ] || { fail "no completion at share/bash-completion/completions/animefx"; finish; }
framework=/usr/share/bash-completion/bash_completion
[ -f "$framework" ] || { fail "$framework missing (Debian package bash-completion)"; finish; }
export PATH="$prefix/bin:$PATH"

# The folder that file names complete in.
files="$scratch/files"
mkdir -p "$files/sub"
touch "$files/pic.png" "$files/SHOT.JPG" "$files/notes.txt" "$files/part-1.mkv" "$files/PART-2.MP4"

# Prints what completing LINE (typed after "animefx ") offers, sorted, one a
# line. The words are split as bash splits them, "=" being a word break.
complete_line() {
  (
    cd "$files"
    set +euo pipefail
    source "$framework"
    source "$completion"
    local line="animefx $1" part
    local -a parts words=()
    read -ra parts <<<"$line"
    for part in "${parts[@]}"; do
      if [[ $part == --*=* ]]; then
        words+=("${part%%=*}" "=")
        [ -n "${part#*=}" ] && words+=("${part#*=}")
      else
        words+=("$part")
      fi
    done
    [[ $line == *[\ =] ]] && words+=("")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _animefx animefx "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
  )
}

render_options=$(help_options animefx render | cut -f1 | sort)
[ -n "$render_options" ] || fail "animefx render --help lists no options"
join_options=$(help_options animefx join | cut -f1 | sort)
[ "$(echo $join_options)" = "--audio-from --help --output" ] || fail "animefx join --help lists [$(echo $join_options)]"

# LINE|WHAT IS OFFERED (space-separated, sorted; "@render" for every option of
# animefx render --help, "@join" of animefx join --help)
cases=(
  "render --|@render"
  "render --glow-r|--glow-radius"
  "render --color-para-e|--color-para-end --color-para-end-color"
  "render --bleed |normal strong weak"
  "render --bleed=|normal strong weak"
  "render --bleed=st|strong"
  "render --diffuse-low |"
  "render --light-start-color |"
  "render -o |PART-2.MP4 SHOT.JPG notes.txt part-1.mkv pic.png sub"
  "render --output=p|part-1.mkv pic.png"
  "render |SHOT.JPG pic.png sub"
  "render pic.png --glow |SHOT.JPG pic.png sub"
  "render -- |SHOT.JPG pic.png sub"
  "--|--help --lang --version"
  "--lang |en ja"
  "--lang=|en ja"
  "--lang=e|en"
  "--lang en |SHOT.JPG pic.png sub"
  "--lang=ja p|pic.png"
  "|SHOT.JPG join pic.png render sub"
  "r|render"
  "j|join"
  "pic.png |SHOT.JPG pic.png sub"
  "join --|@join"
  "join --au|--audio-from"
  "join |PART-2.MP4 part-1.mkv sub"
  "join -o |PART-2.MP4 SHOT.JPG notes.txt part-1.mkv pic.png sub"
  "join --output=|PART-2.MP4 SHOT.JPG notes.txt part-1.mkv pic.png sub"
  "join --audio-from |PART-2.MP4 SHOT.JPG notes.txt part-1.mkv pic.png sub"
  "join -o all.mkv part-1.mkv |PART-2.MP4 part-1.mkv sub"
  "join -- |PART-2.MP4 part-1.mkv sub"
)
for case in "${cases[@]}"; do
  line=${case%%|*}
  expected=${case#*|}
  [ "$expected" = @render ] && expected=$render_options
  [ "$expected" = @join ] && expected=$join_options
  expected=$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | sort)
  got=$(complete_line "$line")
  [ "$got" = "$expected" ] || fail "animefx $line<TAB>: offered [$(echo $got)], expected [$(echo $expected)]"
done

finish
