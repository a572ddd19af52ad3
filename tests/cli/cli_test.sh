#!/usr/bin/env bash
# cli_test.sh: swftext run as a user runs it, from an installed prefix.
#
#   cli_test.sh CASE
#
# Pipelines are never cut short with grep -q: under pipefail the writer's
# SIGPIPE would fail the check.
#
# Settings come from the environment (tests/cli/CMakeLists.txt sets them):
#   BUILD_DIR   the build tree          PREFIX   the prefix installed into
#   SAMPLES     samples/                GOLDEN   tests/cli/golden/
#   EXAMPLES    examples/
#   PROBE       the json_probe tool     WORK     a scratch folder for the case
#   CORPUS      the real-movie corpus (KX_SWF_CORPUS wins when set); the
#               corpus cases are skipped (exit 77) when it is absent
#   WEB_ARCHIVES  real WARC and ARC files (KX_SWF_WEB_ARCHIVES wins), read
#               where they are there
#   ENGINE_CC, ENGINE_FLAGS  the compiler and flags of the engine that the
#               package case builds against the install
set -euo pipefail

case_name=${1:?usage: cli_test.sh CASE}
SWFTEXT="$PREFIX/bin/swftext"
CORPUS="${KX_SWF_CORPUS:-${CORPUS:-}}"
SKIP=77

fail() {
  echo "FAIL ($case_name): $*" >&2
  exit 1
}

# run OUT ERR ARGS...: runs swftext, keeps its output, sets $rc.
run() {
  local out=$1 err=$2
  shift 2
  set +e
  "$SWFTEXT" "$@" >"$out" 2>"$err"
  rc=$?
  set -e
  if ((rc > 128)); then
    fail "swftext $* died of signal $((rc - 128)): $(tail -n 5 "$err")"
  fi
}

expect_rc() {
  local want=$1
  shift
  [[ $rc == "$want" ]] || fail "$* exited $rc, not $want"
}

same_files() {
  cmp -s "$1" "$2" || {
    diff -u "$1" "$2" | head -n 40 >&2
    fail "$3"
  }
}

prepare_work() {
  rm -rf "$WORK"
  mkdir -p "$WORK"
  cd "$WORK"
}

need_corpus() {
  if [[ -z $CORPUS || ! -d $CORPUS ]]; then
    echo "no corpus at '${CORPUS}': skipped"
    exit $SKIP
  fi
}

sample_names() {
  local golden
  for golden in "$GOLDEN"/*.txt; do basename "$golden" .txt; done
}

# --- the cases ---------------------------------------------------------------

case_install() {
  rm -rf "$PREFIX"
  cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null
  [[ -x $SWFTEXT ]] || fail "no $SWFTEXT after the install"
}

# The text of every sample, read whole, in chunks, through a small buffer
# and through a resumed read at every other break.
case_samples() {
  prepare_work
  local name variant
  for name in $(sample_names); do
    for variant in "" "--chunked" "--stop-every 2 --buffer-kib 1" "--raw-codes --buffer-kib 64"; do
      # Raw codes differ where the text has UTF-8 in it.
      [[ $variant == --raw-codes* ]] && LC_ALL=C grep -q '[^ -~]' "$GOLDEN/$name.txt" && continue
      # shellcheck disable=SC2086
      run out err $variant "$SAMPLES/$name.swf"
      expect_rc 0 "swftext $variant $name.swf"
      [[ ! -s err ]] || fail "$name.swf $variant wrote to standard error: $(cat err)"
      same_files "$GOLDEN/$name.txt" out "the text of $name.swf ($variant) differs from its golden file"
    done
  done
  # In the classic reading raw codes show the UTF-8 bytes of a SWF 7 field
  # one by one; reading text as written, the filter decodes them.
  run out err --raw-codes --strict "$SAMPLES/edit_text.swf"
  grep -q $'Entr\xc3\x83\xc2\xa9e' out ||
    fail "--raw-codes --strict did not show the byte codes of edit_text.swf: $(tail -n 1 out)"
  run out err --raw-codes "$SAMPLES/edit_text.swf"
  grep -q $'Entr\xc3\xa9e' out ||
    fail "--raw-codes did not show the filter's characters of edit_text.swf: $(tail -n 1 out)"
  # Several movies: a header for each and a blank line between them.
  run out err --summary "$SAMPLES/brochure.swf" "$SAMPLES/lzma.swf"
  expect_rc 0 "swftext brochure.swf lzma.swf"
  {
    echo "==> $SAMPLES/brochure.swf <=="
    cat "$GOLDEN/brochure.txt"
    echo
    echo "==> $SAMPLES/lzma.swf <=="
    cat "$GOLDEN/lzma.txt"
  } >want
  same_files want out "two movies are not printed with headers and a blank line"
  grep -q '^swftext: 2 files, .*: 2 with text, 0 no text, 0 damaged, 0 failed$' err ||
    fail "no summary after two movies: $(cat err)"
  # -q wins over --summary and --verbose.
  run out err -q --summary --verbose "$SAMPLES/brochure.swf" "$SAMPLES/lzma.swf"
  [[ ! -s err ]] || fail "-q --summary still wrote: $(cat err)"
  run out err --summary "$SAMPLES/brochure.swf"
  grep -q '^swftext: 1 file, ' err || fail "the summary of one movie: $(cat err)"
}

# What scripts show: after the visible text with --script-text, in the JSON
# only when asked for, and read the same in chunks and in batches; the
# visible text of every sample stays what it was.
case_script_text() {
  prepare_work
  local variant
  for variant in "" "--chunked" "-j 4"; do
    # shellcheck disable=SC2086
    run out err --script-text $variant "$SAMPLES/scripted.swf"
    expect_rc 0 "swftext --script-text $variant scripted.swf"
    same_files "$GOLDEN/scripted.script-text" out "--script-text $variant of scripted.swf differs from its golden file"
  done
  head -n "$(wc -l <"$GOLDEN/scripted.txt")" "$GOLDEN/scripted.script-text" >visible
  same_files "$GOLDEN/scripted.txt" visible "--script-text changed the visible lines"
  run out err --json "$SAMPLES/scripted.swf"
  ! grep -q '"script_text"' out || fail "--json without --script-text has script_text"
  run out err --jsonl --script-text "$SAMPLES/scripted.swf" "$SAMPLES/brochure.swf"
  [[ $(grep -c '"script_text":\[' out) == 2 ]] || fail "--jsonl --script-text lacks script_text: $(cat out)"
  grep -q '{"text":"Play the guided tour","sink":"accessibility name","as":2}' out ||
    fail "--jsonl --script-text lacks the accessibility name: $(cat out)"
  grep -q '"script_text":\[\]' out || fail "a movie without scripts has no empty script_text"
  local name
  for name in $(sample_names); do
    run out err --script-text "$SAMPLES/$name.swf"
    head -n "$(wc -l <"$GOLDEN/$name.txt")" out >visible
    same_files "$GOLDEN/$name.txt" visible "--script-text changed the text of $name.swf"
  done
}

case_json() {
  prepare_work
  local name
  for name in html_links edit_text; do
    (cd "$SAMPLES" && "$SWFTEXT" --json "$name.swf") >out
    same_files "$GOLDEN/$name.json" out "--json of $name.swf differs from its golden file"
  done
  # One line per movie, in the order given, even with many at once.
  local inputs=()
  for _ in 1 2 3; do
    for name in $(sample_names); do inputs+=("$SAMPLES/$name.swf"); done
  done
  run out err --jsonl -j 8 "${inputs[@]}"
  expect_rc 0 "swftext --jsonl -j 8"
  [[ $(wc -l <out) == "${#inputs[@]}" ]] || fail "--jsonl wrote $(wc -l <out) lines for ${#inputs[@]} movies"
  "$PROBE" file status "paragraphs#" counts.paragraphs <out >fields || fail "--jsonl output does not parse"
  local i=0 file status count counted
  while IFS=$'\t' read -r file status count counted; do
    [[ $file == "${inputs[$i]}" ]] || fail "line $((i + 1)) is $file, not ${inputs[$i]}"
    [[ $status == ok ]] || fail "$file: status $status"
    name=$(basename "$file" .swf)
    [[ $count == "$(wc -l <"$GOLDEN/$name.txt")" && $count == "$counted" ]] ||
      fail "$file: $count paragraphs (counted $counted), golden has $(wc -l <"$GOLDEN/$name.txt")"
    i=$((i + 1))
  done <fields
  # --json for several movies is a stream of documents.
  run out err --json "$SAMPLES/brochure.swf" missing.swf "$SAMPLES/lzma.swf"
  expect_rc 1 "swftext --json with a missing file"
  "$PROBE" status message signature "links.0.target" <out >fields || fail "--json output does not parse"
  printf '%s\n' $'ok\tnull\tFWS\thttps://example.org/programme' \
    $'error\tNo such file or directory\tnull\t<none>' \
    $'ok\tnull\tZWS\t<none>' >want
  same_files want fields "--json fields of three movies"
}

# Every kind of input, good and bad, gets its status, at most one clear
# line, and its exit status; the rest of a batch is read all the same.
case_errors() {
  prepare_work
  mkdir folder
  printf '<html><body>not a movie</body></html>\n' >page.swf
  : >empty.swf
  printf 'FW' >short.swf
  # Every tag whole, no End tag: read whole, a warning only.
  head -c -2 "$SAMPLES/brochure.swf" >no_end.swf
  local size
  size=$(stat -c %s "$SAMPLES/brochure.swf")
  head -c $((size - 40)) "$SAMPLES/brochure.swf" >cut.swf
  # Cut inside the only field the open looks at: no read follows.
  head -c 60 "$SAMPLES/edit_text.swf" >cut_field.swf
  size=$(stat -c %s "$SAMPLES/compressed.swf")
  head -c $((size - 30)) "$SAMPLES/compressed.swf" >cut_zlib.swf
  # zlib bodies that inflate to nothing: a broken block, a broken header.
  cp "$SAMPLES/compressed.swf" bad_zlib.swf
  printf '\xff\xff\xff\xff\xff\xff\xff\xff' | dd of=bad_zlib.swf bs=1 seek=40 conv=notrunc status=none
  cp "$SAMPLES/compressed.swf" dead_zlib.swf
  printf '\xff\xff\xff\xff' | dd of=dead_zlib.swf bs=1 seek=8 conv=notrunc status=none
  size=$(stat -c %s "$SAMPLES/lzma.swf")
  head -c $((size - 20)) "$SAMPLES/lzma.swf" >cut_lzma.swf
  cp "$SAMPLES/lzma.swf" bad_lzma.swf
  printf '\xff\x00\xff\x00\xff\x00' | dd of=bad_lzma.swf bs=1 seek=30 conv=notrunc status=none
  cp "$SAMPLES/lzma.swf" props_lzma.swf
  printf '\xff' | dd of=props_lzma.swf bs=1 seek=12 conv=notrunc status=none

  # input, its status, its exit status alone, the phrase its standard error
  # line must carry ("" = no line)
  local table=(
    "$SAMPLES/static_text.swf" ok 0 ""
    missing.swf error 1 "No such file or directory"
    folder error 1 "is a directory (use -r"
    page.swf error 1 'not a SWF movie (it begins 3C 68 74 6D "<htm")'
    empty.swf error 1 "empty file, not a SWF movie"
    short.swf error 1 "not a SWF movie"
    no_end.swf ok 0 ""
    cut.swf damaged 0 "tag 37 at byte 503 needs 131 bytes, but only 95 are left (filter error 9)"
    cut_field.swf damaged 0 "tag 37 at byte 26 needs 126 bytes, but only 28 are left (filter error 9)"
    cut_zlib.swf damaged 0 "the compressed data ends early: 306 of 342 bytes unpacked"
    bad_zlib.swf error 1 "the compressed data is damaged after 0 unpacked bytes (zlib: invalid bit length repeat) (filter error 9)"
    dead_zlib.swf error 1 "the compressed data is damaged after 0 unpacked bytes (zlib: incorrect header check)"
    cut_lzma.swf damaged 0 "the LZMA data ends early: 120 of 140 bytes unpacked"
    bad_lzma.swf damaged 0 "the LZMA data is corrupt"
    props_lzma.swf error 1 "the LZMA properties are not valid"
    "$SAMPLES/lzma.swf" ok 0 ""
  )
  if ((EUID != 0)); then
    cp "$SAMPLES/brochure.swf" locked.swf
    chmod 000 locked.swf
    table+=(locked.swf error 1 "Permission denied")
  fi
  local inputs=() statuses=() codes=() phrases=() k
  for ((k = 0; k < ${#table[@]}; k += 4)); do
    inputs+=("${table[k]}")
    statuses+=("${table[k + 1]}")
    codes+=("${table[k + 2]}")
    phrases+=("${table[k + 3]}")
  done

  run out err -j 4 "${inputs[@]}"
  expect_rc 1 "swftext over bad inputs"
  for ((k = 0; k < ${#inputs[@]}; k++)); do
    local lines
    lines=$(grep -c -F "swftext: ${inputs[k]}: " err || true)
    if [[ -z ${phrases[k]} ]]; then
      [[ $lines == 0 ]] || fail "${inputs[k]} is good but has a message: $(grep -F "${inputs[k]}" err)"
    else
      [[ $lines == 1 ]] || fail "${inputs[k]}: $lines messages, not one: $(cat err)"
      [[ $(grep -F "swftext: ${inputs[k]}: " err) == *"${phrases[k]}"* ]] ||
        fail "${inputs[k]}: the message does not say '${phrases[k]}': $(grep -F "${inputs[k]}" err)"
    fi
  done
  # Standard error is no terminal: no summary unless asked.
  ! grep -q " files, " err || fail "a summary off a terminal: $(cat err)"
  grep -q -F "==> $SAMPLES/static_text.swf <==" out && grep -q -F "==> $SAMPLES/lzma.swf <==" out ||
    fail "the good movies were not read: $(cat out)"
  grep -q -F "Flash keeps the words of a movie in its fonts." out || fail "static_text.swf's text is missing"
  grep -q -F "swftext unpacks them before the filter reads them." out || fail "lzma.swf's text is missing"
  # The text before the cut is still printed, also when only the open
  # delivered it, and all of a movie without End tag.
  grep -q -F "Harbour Lights Festival" out || fail "cut.swf's text before the cut is missing"
  grep -A1 -F "==> cut_field.swf <==" out >field
  printf '%s\n' "==> cut_field.swf <==" "Dear v" >want
  same_files want field "cut_field.swf's text before the cut is missing"
  sed -n '/^==> no_end.swf <==$/,/^$/p' out | sed '1d;/^$/d' >no_end.txt
  same_files "$GOLDEN/brochure.txt" no_end.txt "a movie without End tag is not read whole"

  # The same batch as JSON: one line each, with the status of the table;
  # "message" says why whenever the status is not ok, "errors" has the
  # filter's codes whatever the status.
  run out err --jsonl -j 4 "${inputs[@]}"
  expect_rc 1 "swftext --jsonl over bad inputs"
  "$PROBE" schema file status message errors warnings <out >fields || fail "--jsonl over bad inputs does not parse"
  [[ $(wc -l <fields) == "${#inputs[@]}" ]] || fail "$(wc -l <fields) JSON lines for ${#inputs[@]} inputs"
  k=0
  local schema file status message errors warnings
  while IFS=$'\t' read -r schema file status message errors warnings; do
    [[ $schema == 1 ]] || fail "$file: schema $schema"
    [[ $status == "${statuses[k]}" ]] || fail "$file: status $status, not ${statuses[k]}"
    if [[ $status == ok ]]; then
      [[ $message == null ]] || fail "$file: status ok with message $message"
    else
      [[ $message == *"${phrases[k]}"* ]] || fail "$file: message '$message' does not say '${phrases[k]}'"
    fi
    k=$((k + 1))
  done <fields
  grep -q -F $'no_end.swf\tok\tnull\t[9,31]\t["the data ends after 6 tags without an End tag (filter errors 9, 31)"]' fields ||
    fail "no_end.swf's fields: $(grep no_end fields)"
  grep -q -F $'cut_zlib.swf\tdamaged\tthe compressed data ends early: 306 of 342 bytes unpacked (truncated movie?)\t[]' fields ||
    fail "cut_zlib.swf's fields: $(grep cut_zlib fields)"

  # Each alone: its exit status, and 1 for damage with --fail-on-damage.
  for ((k = 0; k < ${#inputs[@]}; k++)); do
    run out err "${inputs[k]}"
    expect_rc "${codes[k]}" "swftext ${inputs[k]}"
    run out err --fail-on-damage "${inputs[k]}"
    [[ ${statuses[k]} == damaged ]] && expect_rc 1 "swftext --fail-on-damage ${inputs[k]}" ||
      expect_rc "${codes[k]}" "swftext --fail-on-damage ${inputs[k]}"
  done
  # The warning of a movie without End tag, with --verbose only.
  run out err no_end.swf
  [[ ! -s err ]] || fail "no_end.swf wrote to standard error: $(cat err)"
  run out err --verbose no_end.swf
  grep -q -F "swftext: no_end.swf: warning: the data ends after 6 tags without an End tag" err ||
    fail "--verbose gives no warning for no_end.swf: $(cat err)"
}

case_files_from() {
  prepare_work
  run want want_err --jsonl "$SAMPLES/brochure.swf" "$SAMPLES/html_links.swf" "$SAMPLES/lzma.swf"
  expect_rc 0 "swftext with paths as arguments"
  printf '%s\r\n\n%s\n%s' "$SAMPLES/brochure.swf" "$SAMPLES/html_links.swf" "$SAMPLES/lzma.swf" >list
  set +e
  "$SWFTEXT" --jsonl --files-from - <list >out 2>err
  rc=$?
  set -e
  expect_rc 0 "swftext --files-from -"
  same_files want out "--files-from - (with a CR LF line, a blank line, no final newline)"
  run out err --jsonl -j 2 --files-from list
  expect_rc 0 "swftext --files-from list"
  same_files want out "--files-from list"
  # Paths from both, arguments first.
  run out err --jsonl "$SAMPLES/static_text.swf" --files-from list
  [[ $(head -n 1 out | "$PROBE" file) == "$SAMPLES/static_text.swf" ]] || fail "arguments do not come first"
  run out err --files-from no-such-list
  expect_rc 1 "swftext --files-from no-such-list"
  grep -q "no-such-list: cannot read the list of paths" err || fail "no message for a missing list: $(cat err)"
}

case_recursive() {
  prepare_work
  mkdir -p tree/b tree/a/deep tree/c
  cp "$SAMPLES/lzma.swf" tree/b/second.SWF
  cp "$SAMPLES/static_text.swf" tree/a/deep/first.swf
  cp "$SAMPLES/brochure.swf" tree/a/zeta.Swf
  cp "$SAMPLES/html_links.swf" tree/c/kept.swf.bak
  printf 'notes\n' >tree/a/readme.txt
  ln -s ../a tree/c/loop
  run out err --jsonl -r tree
  expect_rc 0 "swftext -r tree"
  "$PROBE" file <out >files
  printf '%s\n' tree/a/deep/first.swf tree/a/zeta.Swf tree/b/second.SWF >want
  same_files want files "-r did not list the .swf files in name order (and only them)"
  run out err tree
  expect_rc 1 "swftext tree (a folder without -r)"
  grep -q "swftext: tree: is a directory (use -r" err || fail "no message for a folder: $(cat err)"
}

case_usage() {
  prepare_work
  run out err --help
  expect_rc 0 "swftext --help"
  local phrase
  for phrase in "Usage:" "--files-from" "--jsonl" "--chunked" "--trace-host" \
    "Exit status" "Examples" "ends in .swf" "U+FFFD" "--extensions" "--strict" \
    "definefont3"; do
    grep -q -F -- "$phrase" out || fail "--help does not mention '$phrase'"
  done
  run out err --version
  expect_rc 0 "swftext --version"
  grep -q '^swftext [0-9]' out || fail "--version: $(cat out)"
  grep -q "file type 1704 (Macromedia Flash 6.0), built [A-Z][a-z][a-z] [ 0-9][0-9] [0-9]\{4\} [0-9:]\{8\}" out ||
    fail "--version does not show the filter: $(cat out)"
  # usage errors: exit 2 and a message
  local args
  for args in "--no-such-option x.swf" "" "--json --jsonl x.swf" "--buffer-kib 0 x.swf" \
    "--stop-every 0 x.swf" "-j many x.swf" "--chunked --stop-every 2 x.swf" \
    "--filter /no/such/libkx_swf.so x.swf" "--filter $PREFIX/lib/libpm_ut.so x.swf" \
    "-o /no/such/folder/out.txt $SAMPLES/brochure.swf"; do
    # shellcheck disable=SC2086
    run out err $args
    expect_rc 2 "swftext $args"
    grep -q '^swftext: ' err || fail "swftext $args: no message: $(cat err)"
  done
  run out err --filter "$PREFIX/lib/libpm_ut.so" x.swf
  grep -q "does not export VwGetRtns" err || fail "a library that is no filter: $(cat err)"
}

case_extensions() {
  prepare_work
  # Every extension is on by default; --strict and --extensions none read
  # what the filter reads without one: no DefineFont3, so no static text.
  run out err "$SAMPLES/font3.swf"
  same_files "$GOLDEN/font3.txt" out "font3.swf differs from its golden file"
  run want err --extensions definefont3 "$SAMPLES/font3.swf"
  same_files out want "--extensions definefont3 differs from the default"
  tail -n 1 "$GOLDEN/font3.txt" >edit_only
  local args
  for args in "--strict" "--extensions none"; do
    # shellcheck disable=SC2086
    run out err $args "$SAMPLES/font3.swf"
    expect_rc 0 "swftext $args font3.swf"
    same_files edit_only out "swftext $args still read the DefineFont3 text"
  done
  run out err --jsonl "$SAMPLES/font3.swf"
  grep -q '"extensions":\["definefont3","word-spaces","text-as-written","code-pages"\]' out || fail "--jsonl does not name the extensions: $(cat out)"
  run out err --jsonl --strict "$SAMPLES/font3.swf"
  grep -q '"extensions":\[\]' out || fail "--jsonl --strict names extensions: $(cat out)"
  run out err --trace-host "$SAMPLES/font3.swf"
  grep -q 'opt   UTGetGlobalOption(0x4B580001 extensions, buffer=16) -> 0 value=0xF ' err ||
    fail "--trace-host does not show the extensions lookup: $(grep opt err)"
  run out err --trace-host --strict "$SAMPLES/font3.swf"
  grep -q 'opt   UTGetGlobalOption(0x4B580001 extensions, buffer=16) -> 1 (not set)' err ||
    fail "--strict sets the extensions option: $(grep opt err)"
  run out err --version
  grep -q '^  definefont3 *bit 0 ' out || fail "--version does not list definefont3: $(cat out)"
  grep -q '^  text-as-written *bit 2 ' out || fail "--version does not list text-as-written: $(cat out)"
  grep -q '^  code-pages *bit 3 ' out || fail "--version does not list code-pages: $(cat out)"
  for args in "--extensions no-such" "--extensions definefont3," "--strict --extensions all"; do
    # shellcheck disable=SC2086
    run out err $args "$SAMPLES/font3.swf"
    expect_rc 2 "swftext $args"
    grep -q '^swftext: ' err || fail "swftext $args: no message: $(cat err)"
  done
}

# The code-pages extension: the page a font's name says, the page detected
# in a field that says nothing, forced with --code-page, reported in JSON
# and the trace; without the extension, the codes as they are.
case_code_pages() {
  prepare_work
  run out err --jsonl "$SAMPLES/code-pages/turkish.swf"
  grep -q '"code_page":"windows-1254","code_page_source":"font name"' out || fail "turkish.swf: $(cat out)"
  run out err --jsonl "$SAMPLES/code-pages/russian.swf"
  grep -q '"code_page":"windows-1251","code_page_source":"detected"' out || fail "russian.swf: $(cat out)"
  run out err --jsonl "$SAMPLES/brochure.swf"
  grep -q '"code_page":null,"code_page_source":null' out || fail "brochure.swf has no 8-bit text: $(cat out)"
  run out err --jsonl --strict "$SAMPLES/code-pages/turkish.swf"
  if grep -q '"code_page' out; then fail "--strict reports a code page: $(cat out)"; fi
  grep -q 'Ýstanbul' out || fail "--strict decodes the codes: $(cat out)"
  local page
  for page in 1254 windows-1254 cp1254 WINDOWS-1254; do
    run out err --code-page "$page" "$SAMPLES/code-pages/russian.swf"
    expect_rc 0 "swftext --code-page $page"
    grep -q '^Äîáğî' out || fail "--code-page $page: $(cat out)"
  done
  run out err --jsonl --code-page shift_jis "$SAMPLES/code-pages/russian.swf"
  grep -q '"code_page":"windows-932","code_page_source":"option"' out || fail "--code-page shift_jis: $(cat out)"
  local name variant
  for name in turkish russian; do
    for variant in "" "--chunked" "--stop-every 2 --buffer-kib 1" "--code-page auto"; do
      # shellcheck disable=SC2086
      run out err $variant "$SAMPLES/code-pages/$name.swf"
      expect_rc 0 "swftext $variant $name.swf"
      same_files "$GOLDEN/code-pages/$name.txt" out "the text of $name.swf ($variant) differs from its golden file"
    done
  done
  for page in 437 65001 latin-1 ""; do
    run out err --code-page "$page" "$SAMPLES/code-pages/turkish.swf"
    expect_rc 2 "swftext --code-page '$page'"
    grep -q '^swftext: --code-page: ' err || fail "--code-page '$page': $(cat err)"
  done
  # The option is asked right after the extensions, only with code pages.
  run out err --trace-host "$SAMPLES/code-pages/turkish.swf"
  grep -A1 'UTGetGlobalOption(0x4B580001 extensions' err | grep -q 'UTGetGlobalOption(0x4B580002 code page, buffer=16)' ||
    fail "--trace-host does not show the code page lookup: $(grep opt err)"
  grep -q 'entry < VwDoSpecial -> 1 code page 1254, source 2 (font name), used 1' err ||
    fail "--trace-host does not show the filter's choice: $(grep -i special err)"
  run out err --trace-host --extensions definefont3,word-spaces,text-as-written "$SAMPLES/code-pages/turkish.swf"
  if grep -q '0x4B580002' err; then fail "the code page is asked without code pages: $(grep opt err)"; fi
}

case_output() {
  prepare_work
  run want err "$SAMPLES/brochure.swf" "$SAMPLES/compressed.swf"
  run out err -o written.txt "$SAMPLES/brochure.swf" "$SAMPLES/compressed.swf"
  expect_rc 0 "swftext -o written.txt"
  [[ ! -s out ]] || fail "-o still wrote to standard output"
  same_files want written.txt "-o wrote something else than standard output shows"
}

case_trace() {
  prepare_work
  run out err --trace-host --buffer-kib 4 --chunked "$SAMPLES/html_links.swf"
  expect_rc 0 "swftext --trace-host"
  same_files "$GOLDEN/html_links.txt" out "--trace-host changed the text"
  local prefix="trace: $SAMPLES/html_links.swf: "
  local line
  for line in "entry > VwAllocProc()" "entry < VwStreamOpen -> 0" \
    "entry VwGetData(proc=" "entry VwSetData(proc=" "entry > VwStreamSeek(" \
    "mem   SYSNativeAlloc(1320) -> 0x" "mem   SYSNativeFree(" \
    "opt   UTGetGlobalOption(112, buffer=16) -> 0 value=4 (4 bytes)" \
    "file  read(file#1, 4096) -> 0 got=" \
    "out   [open] SOChar(0x0052 'R')" "out   SOChar(0x0052 'R')" \
    'out   SOLinkRegister("https://example.org/guide", 0x14B00000, 25) -> handle ' \
    "out   SOBreak(1, 0) -> 1" "out   SOBreak(2, 0) -> 0" "out   SOTagEnd(0x8003000C, " \
    "entry < VwFreeProc"; do
    grep -q -F -- "$prefix$line" err || fail "no trace line '$line'"
  done
  # Calls during an entry point stand between its two lines.
  awk -v p="$prefix" 'index($0, p "entry > VwStreamRead") { inside = 1 }
                      index($0, p "entry < VwStreamRead") { inside = 0 }
                      index($0, p "out   SOChar(") && !inside && !index($0, "[open]") { bad = 1 }
                      END { exit bad }' err || fail "an SOChar outside VwStreamRead"
  # The zlib movie's derived streams show up in the file calls.
  run out err --trace-host "$SAMPLES/compressed.swf"
  grep -q "file  openDerived(file#1, type=8, flags=1) -> 0 new=range#" err || fail "no range stream in the trace"
  grep -q "file  openDerived(range#2, type=19, flags=1) -> 0 new=inflate#3" err || fail "no inflating stream in the trace"
  grep -q "file  read(inflate#3, 2048) -> 0 got=" err || fail "no read of the inflating stream in the trace"
  [[ $(grep -A1 "file  close(inflate#3) -> 0" err) == *"file  close(range#2) -> 0"* ]] ||
    fail "the derived streams are not closed, the inflating one first"
}

# Standard input, streams and "-o -": the same text as from the file.
case_streams() {
  prepare_work
  local name
  for name in brochure compressed lzma; do
    set +e
    "$SWFTEXT" - <"$SAMPLES/$name.swf" >out 2>err
    rc=$?
    set -e
    expect_rc 0 "swftext - < $name.swf"
    same_files "$GOLDEN/$name.txt" out "swftext - < $name.swf"
    cat "$SAMPLES/$name.swf" | "$SWFTEXT" -o - /dev/stdin >out 2>err || fail "swftext /dev/stdin from a pipe: $(cat err)"
    same_files "$GOLDEN/$name.txt" out "swftext /dev/stdin from a pipe ($name.swf)"
    "$SWFTEXT" <(cat "$SAMPLES/$name.swf") >out 2>err || fail "swftext <(...): $(cat err)"
    same_files "$GOLDEN/$name.txt" out "swftext <(...) ($name.swf)"
  done
  # Past the spool's memory: a movie of 70 MB through a pipe.
  local big=$WORK/big.swf
  {
    printf 'FWS\x08'
    printf '\x08\x20\x2c\x04'  # FileLength 70,000,648
    printf '\x00\x00\x18\x01\x00'
    head -c 70000635 /dev/zero
  } >"$big"
  set +e
  cat "$big" | TMPDIR=$WORK "$SWFTEXT" --jsonl - >out 2>err
  rc=$?
  set -e
  [[ $(wc -l <out) == 1 ]] || fail "a 70 MB movie on a pipe: $(cat err)"
  [[ $(find "$WORK" -maxdepth 1 -name 'spool.*' | wc -l) == 0 ]] || fail "the spool left a file"
  [[ $("$PROBE" counts.bytes <out) == "$(stat -c %s "$big")" ]] || fail "the spool kept $("$PROBE" counts.bytes <out) bytes"
  rm -f "$big"
  # Standard input twice is a usage error.
  run out err --files-from - -
  expect_rc 2 "swftext --files-from - -"
}

# Names, link targets, control characters, NUL-separated lists.
case_conventions() {
  prepare_work
  # Text that would steer a terminal: ESC ] 0 ; x BEL, ESC [ 2 J and C0
  # codes, in the plain edit text of the brochure.
  cp "$SAMPLES/brochure.swf" escapes.swf
  printf '\x1b]0;x\x07' | dd of=escapes.swf bs=1 seek=394 conv=notrunc status=none
  printf '\x1b[2J\x01\x02\x03' | dd of=escapes.swf bs=1 seek=454 conv=notrunc status=none
  run out err escapes.swf
  expect_rc 0 "swftext escapes.swf"
  LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' out && fail "control characters reached the text: $(od -c out | head)"
  grep -q -F $'The \xef\xbf\xbd]0;x\xef\xbf\xbdal opens' out || fail "ESC and BEL are not U+FFFD: $(sed -n 3p out)"
  grep -q -F $'\xef\xbf\xbd[2J\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd are sold' out || fail "C0 codes are not U+FFFD: $(sed -n 4p out)"
  # JSON keeps every code, escaped.
  run out err --jsonl escapes.swf
  grep -q -F 'The \u001b]0;x\u0007al opens' out || fail "JSON does not keep the codes: $(cat out)"

  # Without names and without link targets.
  run out err --no-filename --no-link-targets "$SAMPLES/brochure.swf" "$SAMPLES/html_links.swf"
  grep -q '^==> ' out && fail "--no-filename still wrote a header"
  grep -q -F '<https://' out && fail "--no-link-targets still wrote a target"
  grep -q -F 'See the full programme for times and stages.' out || fail "--no-link-targets: $(cat out)"

  # A name with a newline, given through a NUL-separated list; a name that
  # is not UTF-8 keeps its bytes in JSON.
  cp "$SAMPLES/brochure.swf" $'new\nline.swf'
  cp "$SAMPLES/brochure.swf" $'latin\xe9.swf'
  printf '%s\0' $'new\nline.swf' $'latin\xe9.swf' >list
  run out err --files-from list -0
  expect_rc 0 "swftext --files-from list -0"
  grep -q -F '==> new\nline.swf <==' out || fail "the header does not escape the newline: $(grep '==>' out)"
  run out err --jsonl --files-from list --null
  [[ $(wc -l <out) == 2 ]] || fail "a newline in a name broke the JSON lines: $(cat out)"
  [[ $(sed -n 2p out | "$PROBE" file_bytes | base64 -d) == $'latin\xe9.swf' ]] ||
    fail "file_bytes does not give the name back: $(sed -n 2p out)"
  [[ $(head -n 1 out | "$PROBE" file_bytes) == "<none>" ]] || fail "file_bytes for a UTF-8 name"
  run out err -0 "$SAMPLES/brochure.swf"
  expect_rc 2 "swftext -0 without --files-from"

  # Far more jobs than inputs or cores: capped, no abort.
  run out err -j 100000 "$SAMPLES/brochure.swf" "$SAMPLES/lzma.swf"
  expect_rc 0 "swftext -j 100000"
  run out err -j 100000 -r "$SAMPLES"
  expect_rc 0 "swftext -j 100000 -r"
}

# A write that fails ends the batch with one message and exit 1; a closed
# pipe only with the exit status.
case_write_errors() {
  [[ -w /dev/full ]] || { echo "no /dev/full: skipped"; exit $SKIP; }
  prepare_work
  run out err "$SAMPLES/brochure.swf" -o /dev/full
  expect_rc 1 "swftext -o /dev/full"
  [[ $(cat err) == "swftext: /dev/full: No space left on device" ]] || fail "-o /dev/full said: $(cat err)"
  set +e
  "$SWFTEXT" "$SAMPLES/brochure.swf" "$SAMPLES/lzma.swf" >/dev/full 2>err
  rc=$?
  set -e
  expect_rc 1 "swftext >/dev/full"
  [[ $(cat err) == "swftext: standard output: No space left on device" ]] || fail ">/dev/full said: $(cat err)"
  # With SIGPIPE ignored, as a JVM starts its children: the batch stops
  # soon after the reader goes, and says nothing.
  local i
  for ((i = 0; i < 5000; i++)); do echo "$SAMPLES/brochure.swf"; done >list
  set +e
  (
    trap '' PIPE
    "$SWFTEXT" --jsonl --summary --files-from list 2>err | head -c 10 >/dev/null
    echo "${PIPESTATUS[0]}" >status
  )
  set -e
  [[ $(cat status) == 1 ]] || fail "with SIGPIPE ignored, swftext exited $(cat status)"
  local files
  files=$(sed -n 's/^swftext: \([0-9]*\) files, .*/\1/p' err)
  [[ -n $files ]] && ((files < 5000)) || fail "the batch read on after the pipe closed: $(cat err)"
  [[ $(grep -c -v ' files, ' err) == 0 ]] || fail "a closed pipe was reported: $(cat err)"
}

# GNU parallel drives swftext --jsonl: many paths per run, or blocks of
# paths on standard input; with -k the output is that of one swftext run.
case_parallel() {
  if ! command -v parallel >/dev/null; then
    echo "GNU parallel is not installed: skipped"
    exit $SKIP
  fi
  prepare_work
  local inputs=() name
  for _ in 1 2 3 4; do
    for name in $(sample_names); do inputs+=("$SAMPLES/$name.swf"); done
  done
  inputs+=(missing.swf)
  if [[ -n $CORPUS && -d $CORPUS ]]; then
    while IFS= read -r name; do inputs+=("$name"); done < <(find "$CORPUS" -type f -iname '*.swf' | sort)
  fi
  printf '%s\n' "${inputs[@]}" >list
  run want want_err --jsonl -q -j 4 --files-from list
  expect_rc 1 "swftext --files-from list (with a missing file)"
  set +e
  parallel --will-cite -k -X -j 4 "$SWFTEXT" --jsonl -q :::: list >args.jsonl 2>args.err
  local args_rc=$?
  parallel --will-cite -k --pipe -N 37 -j 4 "$SWFTEXT" --jsonl -q --files-from - <list >pipe.jsonl 2>pipe.err
  local pipe_rc=$?
  set -e
  # parallel's status counts the runs that failed: at least the one that
  # had the missing file.
  ((args_rc >= 1 && args_rc <= 100 && pipe_rc >= 1 && pipe_rc <= 100)) ||
    fail "parallel exited $args_rc and $pipe_rc"
  same_files want args.jsonl "parallel -X gives other output than one swftext run"
  same_files want pipe.jsonl "parallel --pipe gives other output than one swftext run"
  sort want_err >a
  sort args.err >b
  same_files a b "parallel -X gives other messages than one swftext run"
}

# The installed tree is what an engine's build and a user need.
case_package() {
  prepare_work
  local file
  for file in bin/swftext lib/libkx_swf.so lib/libpm_ut.so lib/libtd_core.so \
    include/kx_swf/filter_abi.h include/kx_swf/host_abi.h include/pm_ut/pm_ut.h \
    include/td_core/td_core.h lib/pkgconfig/kx_swf.pc lib/cmake/kx_swf/kx_swfConfig.cmake \
    lib/cmake/kx_swf/kx_swfConfigVersion.cmake; do
    [[ -e $PREFIX/$file ]] || fail "the install has no $file"
  done
  # The man page, when help2man made one.
  if command -v help2man >/dev/null; then
    [[ -s $PREFIX/share/man/man1/swftext.1 ]] || fail "the install has no man page"
    grep -q -F -- '--files-from' "$PREFIX/share/man/man1/swftext.1" || fail "the man page lacks the options"
  fi
  local dynamic
  dynamic=$(readelf -d "$PREFIX/bin/swftext")
  [[ $dynamic == *'(RUNPATH)'*'Library runpath: [$ORIGIN/../lib]'* ]] ||
    fail "swftext's run path is not \$ORIGIN/../lib: $(grep -i path <<<"$dynamic")"
  [[ $dynamic != *'[libkx_swf.so]'* ]] || fail "swftext links the filter"
  # The text API is linked in: one library fewer to load at every start.
  [[ $dynamic != *'[libkx_swf_text.so'* ]] || fail "swftext loads libkx_swf_text.so"
  # A moved prefix still works: nothing points back to the build tree.
  cp -a "$PREFIX" moved
  ./moved/bin/swftext "$SAMPLES/brochure.swf" >out 2>err || fail "a moved install fails: $(cat err)"
  same_files "$GOLDEN/brochure.txt" out "a moved install reads differently"
  [[ $(./moved/bin/swftext --version) == *"filter $WORK/moved/lib/libkx_swf.so"* ]] ||
    fail "a moved install loads another filter: $(./moved/bin/swftext --version)"
  # pkg-config
  if command -v pkg-config >/dev/null; then
    PKG_CONFIG_PATH="$WORK/moved/lib/pkgconfig" pkg-config --exists 'kx_swf >= 1.0' || fail "pkg-config does not find kx_swf"
    local filter
    filter=$(PKG_CONFIG_PATH="$WORK/moved/lib/pkgconfig" pkg-config --variable=filter kx_swf)
    [[ $(realpath "$filter") == "$WORK/moved/lib/libkx_swf.so" ]] || fail "pkg-config's filter is $filter"
  fi
  # find_package(kx_swf) from an engine's build: link the host libraries,
  # dlopen the filter, ask it for its file type.
  mkdir engine
  cat >engine/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(engine C)
find_package(kx_swf 1.0 REQUIRED)
add_executable(engine engine.c)
target_link_libraries(engine PRIVATE kx_swf::host ${CMAKE_DL_LIBS})
target_compile_definitions(engine PRIVATE FILTER="${KX_SWF_FILTER}")
CMAKE
  cat >engine/engine.c <<'C'
#include <dlfcn.h>
#include <stdio.h>
#include "kx_swf/filter_abi.h"
#include "pm_ut/pm_ut.h"
int main(void) {
  void *filter = dlopen(FILTER, RTLD_NOW);
  if (filter == NULL) { fprintf(stderr, "%s\n", dlerror()); return 1; }
  VwGetInfoFn info = (VwGetInfoFn)dlsym(filter, "VwGetInfo");
  unsigned char type[2] = {0, 0};
  if (info == NULL || info(type, VW_INFO_FILE_TYPE) != 1) return 1;
  SYSHandle block = SYSNativeAlloc(16);
  printf("%u %d\n", type[0] | type[1] << 8, block != 0 && SYSNativeFree(block) == 0);
  return 0;
}
C
  # Ninja, as the project itself: make need not be installed.
  cmake -G Ninja -S engine -B engine/build -DCMAKE_PREFIX_PATH="$WORK/moved" \
    -DCMAKE_C_COMPILER="${ENGINE_CC:-cc}" -DCMAKE_C_FLAGS="${ENGINE_FLAGS:-}" \
    -DCMAKE_EXE_LINKER_FLAGS="${ENGINE_FLAGS:-}" >engine.log 2>&1 ||
    fail "find_package(kx_swf) failed: $(tail -n 20 engine.log)"
  cmake --build engine/build >>engine.log 2>&1 || fail "the engine does not build: $(tail -n 20 engine.log)"
  [[ $(LD_LIBRARY_PATH="$WORK/moved/lib" engine/build/engine) == "1704 1" ]] ||
    fail "the engine got '$(LD_LIBRARY_PATH="$WORK/moved/lib" engine/build/engine)'"
  package_text_api
}

# The text API from the same moved install: the example host built with
# pkg-config and with find_package(kx_swf), each reading a sample.
package_text_api() {
  local file
  for file in lib/libkx_swf_text.so lib/libkx_swf_text.so.2 include/kx_swf/text.h \
    lib/pkgconfig/kx_swf_text.pc; do
    [[ -e $WORK/moved/$file ]] || fail "the install has no $file"
  done
  if command -v pkg-config >/dev/null; then
    # shellcheck disable=SC2046
    "${ENGINE_CC:-cc}" ${ENGINE_FLAGS:-} "$EXAMPLES/read_text.c" -o read_text_pc \
      $(PKG_CONFIG_PATH="$WORK/moved/lib/pkgconfig" pkg-config --cflags --libs kx_swf_text) ||
      fail "the example does not build with pkg-config kx_swf_text"
    ./read_text_pc "$SAMPLES/brochure.swf" >out 2>err || fail "read_text (pkg-config) failed: $(cat err)"
    same_files "$GOLDEN/brochure.txt" out "read_text (pkg-config) reads differently"
  fi
  mkdir text_engine
  cp "$EXAMPLES/read_text.c" text_engine/
  cat >text_engine/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(text_engine C)
find_package(kx_swf 1.0 REQUIRED)
add_executable(read_text read_text.c)
target_link_libraries(read_text PRIVATE kx_swf::text)
CMAKE
  cmake -G Ninja -S text_engine -B text_engine/build -DCMAKE_PREFIX_PATH="$WORK/moved" \
    -DCMAKE_C_COMPILER="${ENGINE_CC:-cc}" -DCMAKE_C_FLAGS="${ENGINE_FLAGS:-}" \
    -DCMAKE_EXE_LINKER_FLAGS="${ENGINE_FLAGS:-}" >text_engine.log 2>&1 ||
    fail "find_package(kx_swf) for kx_swf::text failed: $(tail -n 20 text_engine.log)"
  cmake --build text_engine/build >>text_engine.log 2>&1 ||
    fail "the example does not build with kx_swf::text: $(tail -n 20 text_engine.log)"
  text_engine/build/read_text "$SAMPLES/html_links.swf" >out 2>err ||
    fail "read_text (CMake) failed: $(cat err)"
  same_files "$GOLDEN/html_links.txt" out "read_text (CMake) reads differently"
  # The Python package finds the library relative to itself, with no help
  # from the environment. An instrumented library needs its runtime
  # preloaded into Python, so only a plain build checks this.
  local site=$WORK/moved/lib/python3/dist-packages
  [[ -f $site/kx_swf/__init__.py && -f $site/kx_swf/_paths.py ]] ||
    fail "the install has no Python package under lib/python3/dist-packages"
  if [[ -z ${ENGINE_FLAGS:-} ]] && command -v python3 >/dev/null; then
    env -u KX_SWF_TEXT_LIBRARY PYTHONPATH="$site" PYTHONDONTWRITEBYTECODE=1 \
      python3 -m kx_swf "$SAMPLES/brochure.swf" >out 2>err ||
      fail "python3 -m kx_swf from the install failed: $(cat err)"
    same_files "$GOLDEN/brochure.txt" out "python3 -m kx_swf from the install reads differently"
  fi
}

# --- the corpus ---------------------------------------------------------------

corpus_run() {
  local out=$1 err=$2
  shift 2
  run "$out" "$err" -r --no-progress "$@" "$CORPUS"
  [[ $rc == 0 || $rc == 1 ]] || fail "swftext $* over the corpus exited $rc"
}

case_corpus_status() {
  need_corpus
  prepare_work
  corpus_run out err -j 8 --jsonl --summary
  local movies
  movies=$(find "$CORPUS" -type f -iname '*.swf' | wc -l)
  "$PROBE" file status message warnings# <out >fields || fail "the corpus JSON does not parse"
  [[ $(wc -l <fields) == "$movies" ]] || fail "$(wc -l <fields) results for $movies movies"
  local failed
  failed=$(awk -F'\t' '$2 == "error"' fields | wc -l)
  if ((failed > 0)); then expect_rc 1 "swftext over the corpus, $failed failed"; else expect_rc 0 "swftext over the corpus"; fi
  # Every failure and every damaged movie has its line, and nothing else
  # has one.
  awk -F'\t' '$2 == "error" || $2 == "damaged" { print "swftext: " $1 ": " $3 }' fields | sort >want
  grep -v '^swftext: [0-9]* files, ' err | sort >got
  same_files want got "the error lines do not match the movies with status error or damaged"
  grep -q "^swftext: $movies files, .* failed\$" err || fail "no summary line: $(tail -n 2 err)"
  awk -F'\t' '$2 == "ok" { found = 1 } END { exit !found }' fields || fail "no movie of the corpus has text"
  # A warning (no End tag) never comes with a status other than ok or no-text.
  awk -F'\t' '$4 > 0 && $2 != "ok" && $2 != "no-text"' fields >odd
  [[ ! -s odd ]] || fail "movies with warnings and a bad status: $(head -n 3 odd)"
}

case_corpus_chunked() {
  need_corpus
  prepare_work
  corpus_run whole whole_err -j 8 --jsonl
  corpus_run chunked chunked_err -j 8 --jsonl --chunked
  same_files whole chunked "--chunked changes the corpus output"
  corpus_run stepped stepped_err -j 8 --jsonl --stop-every 3 --buffer-kib 1
  same_files whole stepped "--stop-every 3 --buffer-kib 1 changes the corpus output"
  corpus_run text text_err -j 8
  corpus_run text_chunked text_chunked_err -j 8 --chunked
  same_files text text_chunked "--chunked changes the corpus text"
  grep -v ' files, ' whole_err >a || true
  grep -v ' files, ' chunked_err >b || true
  same_files a b "--chunked changes the error lines"
}

case_corpus_jobs() {
  need_corpus
  prepare_work
  corpus_run one one_err -j 1 --jsonl
  corpus_run eight eight_err -j 8 --jsonl
  same_files one eight "-j 8 and -j 1 give different output"
  corpus_run text_one text_one_err -j 1
  corpus_run text_eight text_eight_err -j 8
  same_files text_one text_eight "-j 8 and -j 1 give different text"
  grep -v ' files, ' one_err >a || true
  grep -v ' files, ' eight_err >b || true
  same_files a b "-j 8 and -j 1 give different error lines"
}

# --- web archives -------------------------------------------------------------

# The paragraphs and links of each result, one line each, in order.
text_fields() {
  "$PROBE" paragraphs links <"$1" >"$2" || fail "$1 does not parse as JSON"
}

# Movies in WARC files of every framing give what the movies give alone.
case_warc() {
  prepare_work
  local inputs=() name
  for name in $(sample_names); do inputs+=("$SAMPLES/$name.swf"); done
  run want want_err --jsonl -q "${inputs[@]}"
  expect_rc 0 "swftext over the samples"
  text_fields want want.fields
  local framing
  for framing in "--version 1.1" "--version 1.0 --plain" "--chunked-every 2 --gzip-every 3" "--plain --gzip-every 1 --page-every 2"; do
    # shellcheck disable=SC2086
    "$MAKE_WARC" $framing crawl.warc.gz "${inputs[@]}"
    run got got_err --jsonl "$@" crawl.warc.gz
    expect_rc 0 "swftext crawl.warc.gz ($framing)"
    [[ ! -s got_err ]] || fail "crawl.warc.gz ($framing) wrote to standard error: $(cat got_err)"
    text_fields got got.fields
    same_files want.fields got.fields "the movies in crawl.warc.gz ($framing) read otherwise than alone"
  done
  # Where each record is: the offset and length give back the record.
  "$PROBE" warc.offset warc.length warc.target_uri <got >where
  local offset length uri
  read -r offset length uri <where
  # head reads the archive to the record's end and tail all of that: no
  # side of the pipe stops early, so no SIGPIPE fails it under pipefail.
  head -c $((offset + length)) crawl.warc.gz | tail -c "$length" >one.warc
  run one one_err --jsonl one.warc
  "$PROBE" warc.target_uri paragraphs <one >one.fields
  "$PROBE" warc.target_uri paragraphs <got >all.fields
  head -n 1 all.fields >first.fields
  same_files first.fields one.fields "the record at $offset+$length of the plain archive is not the first movie"

  # Text: each movie under its address; the summary line closes an archive.
  "$MAKE_WARC" --page-every 3 crawl.warc.gz "${inputs[@]}"
  run text text_err crawl.warc.gz
  expect_rc 0 "swftext crawl.warc.gz"
  grep -c '^==> http://archive.test/.*\.swf <==$' text >headers
  [[ $(cat headers) == "${#inputs[@]}" ]] || fail "$(cat headers) headers for ${#inputs[@]} movies"
  run bare bare_err --no-filename crawl.warc.gz
  grep -v '^==> ' text >want_bare
  same_files want_bare bare "--no-filename leaves headers in an archive's text"
  run lines lines_err --jsonl --summary crawl.warc.gz
  local records=$((1 + 2 * ${#inputs[@]} + (${#inputs[@]} + 2) / 3))
  tail -n 1 lines >summary
  echo "{\"warc_summary\":{\"file\":\"crawl.warc.gz\",\"records\":$records,\"movies\":${#inputs[@]},\"skipped\":$((records - ${#inputs[@]})),\"revisits\":0,\"damaged\":0}}" >want_summary
  same_files want_summary summary "the closing line of crawl.warc.gz"

  # -r picks archives up beside movies; -j 4 reads records as -j 1 does.
  mkdir -p tree/sub
  cp crawl.warc.gz tree/sub/a.warc.gz
  cp "$SAMPLES/brochure.swf" tree/b.swf
  run r1 r1_err -r --jsonl -q tree
  run r4 r4_err -r --jsonl -q -j 4 tree
  same_files r1 r4 "-j 4 reads the records of an archive otherwise than -j 1"
  "$PROBE" file <r1 | sort | uniq -c | awk '{print $1, $2}' >r1.files
  printf '%s\n' "1 tree/b.swf" "${#inputs[@]} tree/sub/a.warc.gz" >want.files
  same_files want.files r1.files "-r does not find the archive beside the movie"

  # Damage: the archive cut inside its last member; a non-archive forced.
  "$MAKE_WARC" cut.warc.gz "${inputs[@]:0:3}"
  head -c $(($(stat -c %s cut.warc.gz) - 30)) cut.warc.gz >cut2.warc.gz
  run cut cut_err --jsonl cut2.warc.gz
  expect_rc 0 "swftext over an archive cut short"
  "$PROBE" status <cut >statuses
  printf '%s\n' ok ok damaged >want_statuses
  same_files want_statuses statuses "the statuses of an archive cut short"
  grep -q "^swftext: cut2.warc.gz@[0-9]* (http://archive.test/.*): the gzip member at [0-9]* is cut off" cut_err ||
    fail "no message for the record cut short: $(cat cut_err)"
  # An archive on a pipe: read as a stream when --warc says what it is.
  run piped piped_err --jsonl --warc - <crawl.warc.gz
  expect_rc 0 "swftext --warc -"
  "$PROBE" paragraphs links <piped >piped.fields
  "$PROBE" paragraphs links <lines | head -n -1 >lines.fields
  same_files lines.fields piped.fields "an archive on standard input reads otherwise than the file"
  run failing failing_err --jsonl --fail-on-damage cut2.warc.gz
  expect_rc 1 "swftext --fail-on-damage over an archive cut short"
  # A file that is no archive, named one: an error, as a missing file is
  # (once exit 0 with one damaged stretch).
  run forced forced_err --jsonl --summary --warc "$SAMPLES/brochure.swf"
  expect_rc 1 "swftext --warc over a movie"
  [[ $("$PROBE" status <forced) == error ]] || fail "--warc over a movie is no error: $(cat forced)"
  [[ $(wc -l <forced) == 1 ]] || fail "--warc over a movie printed a summary: $(cat forced)"
  grep -q "brochure.swf: not a web archive" forced_err || fail "--warc over a movie says: $(cat forced_err)"
  # An archive on standard input or a pipe without --warc (once "not a SWF
  # movie (it begins ... WARC)") is told by its first bytes, as a file is;
  # a movie on a pipe is still a movie.
  local how
  for how in file pipe substitution jobs; do
    rc=0
    case $how in
      file) "$SWFTEXT" --jsonl - <crawl.warc.gz >unnamed 2>unnamed_err || rc=$? ;;
      pipe) cat crawl.warc.gz | "$SWFTEXT" --jsonl - >unnamed 2>unnamed_err || rc=$? ;;
      substitution) "$SWFTEXT" --jsonl <(cat crawl.warc.gz) >unnamed 2>unnamed_err || rc=$? ;;
      jobs) cat crawl.warc.gz | "$SWFTEXT" --jsonl -j 4 - >unnamed 2>unnamed_err || rc=$? ;;
    esac
    expect_rc 0 "swftext over an archive on standard input ($how)"
    "$PROBE" paragraphs links <unnamed >unnamed.fields
    same_files lines.fields unnamed.fields "an archive on standard input ($how) reads otherwise than the file"
  done
  rc=0
  cat "$SAMPLES/brochure.swf" | "$SWFTEXT" - >piped_movie 2>piped_movie_err || rc=$?
  expect_rc 0 "swftext - over a movie on a pipe"
  "$SWFTEXT" "$SAMPLES/brochure.swf" >file_movie
  same_files file_movie piped_movie "a movie on a pipe reads otherwise than the file"
}

# feed FILE FIFO [DELAY]: writes FILE into FIFO in the background, after
# DELAY seconds with the FIFO open; given up after a while, so that a
# reader that never opens it cannot hang the test.
feed() {
  # shellcheck disable=SC2016  # the inner shell expands them
  timeout 20 bash -c 'exec 3>"$2"; sleep "$3"; cat "$1" >&3' _ "$1" "$2" "${3:-0}" &
}

# fifo_run OUT ERR ARGS...: run, bounded in time (a reader stuck on a FIFO
# fails the case instead of hanging it).
fifo_run() {
  local out=$1 err=$2
  shift 2
  set +e
  timeout 20 "$SWFTEXT" "$@" >"$out" 2>"$err"
  rc=$?
  set -e
  ((rc != 124)) || fail "swftext $* did not end: $(cat "$err")"
  wait
}

# A named pipe (mkfifo) is opened once and read from that opening: the
# movie, compressed or not, or the web archive it carries reads as the
# file does (once an archive there was taken for a movie that is no SWF,
# as its first bytes were gone when it was opened again).
case_named_pipes() {
  prepare_work
  mkfifo p q
  local name variant
  for name in brochure compressed lzma; do
    for variant in "" "--chunked"; do
      feed "$SAMPLES/$name.swf" p
      # shellcheck disable=SC2086
      fifo_run out err $variant p
      expect_rc 0 "swftext $variant over $name.swf in a FIFO"
      same_files "$GOLDEN/$name.txt" out "$name.swf in a FIFO ($variant)"
    done
  done
  local inputs=()
  for name in $(sample_names); do inputs+=("$SAMPLES/$name.swf"); done
  "$MAKE_WARC" crawl.warc.gz "${inputs[@]}"
  "$MAKE_WARC" --plain crawl.warc "${inputs[@]}"
  local archive
  for archive in crawl.warc.gz crawl.warc; do
    for variant in "" "--chunked" "--warc" "-j 4"; do
      # shellcheck disable=SC2086
      run want want_err --jsonl --summary $variant "$archive"
      sed "s/\"$archive\"/\"p\"/g" want >want.p
      feed "$archive" p
      # shellcheck disable=SC2086
      fifo_run got got_err --jsonl --summary $variant p
      expect_rc 0 "swftext $variant over $archive in a FIFO"
      same_files want.p got "$archive in a FIFO ($variant) reads otherwise than the file"
    done
  done
  # Among other inputs, in their order, with -j; named in a list; found
  # with -r; a writer that holds the FIFO open a while before it writes.
  run want want_err --jsonl -j 4 crawl.warc "$SAMPLES/brochure.swf" "$SAMPLES/lzma.swf"
  sed -e 's/"crawl.warc"/"p"/g' -e "s|\"$SAMPLES/lzma.swf\"|\"q\"|" want >want.pq
  feed crawl.warc p
  feed "$SAMPLES/lzma.swf" q 1
  fifo_run got got_err --jsonl -j 4 p "$SAMPLES/brochure.swf" q
  same_files want.pq got "two FIFOs and a file with -j 4"
  feed crawl.warc p
  printf 'p\n' >list
  fifo_run got got_err --jsonl --files-from list
  sed 's/"crawl.warc"/"p"/g' want | head -n "$(wc -l <got)" >want.list
  same_files want.list got "a FIFO named in --files-from"
  mkdir tree
  mkfifo tree/a.swf
  feed "$SAMPLES/brochure.swf" tree/a.swf
  fifo_run got got_err -r tree
  { echo "==> tree/a.swf <=="; cat "$GOLDEN/brochure.txt"; } >want.tree
  same_files want.tree got "a FIFO found by -r"
  # A writer that writes nothing: an empty input, said so.
  feed /dev/null p
  fifo_run got got_err p
  expect_rc 1 "swftext over an empty FIFO"
  [[ $(cat got_err) == "swftext: p: empty file, not a SWF movie" ]] || fail "an empty FIFO: $(cat got_err)"
  # Archives written by other tools, damaged ones too: the same records,
  # messages and exit status as from the file.
  local real="${KX_SWF_WEB_ARCHIVES:-${WEB_ARCHIVES:-}}" file want_rc
  [[ -n $real && -d $real ]] || return 0
  for file in "$real"/*.warc "$real"/*.warc.gz "$real"/*.arc "$real"/*.arc.gz; do
    [[ -f $file ]] || continue
    run want want_err --jsonl --summary "$file"
    want_rc=$rc
    sed "s|\"$file\"|\"p\"|g" want >want.p
    # The summary's time is the run's own.
    sed -e "s|$file|p|g" -e 's/ in [0-9.]* s: / in T s: /' want_err >want_err.p
    feed "$file" p
    fifo_run got got_err.t --jsonl --summary p
    sed 's/ in [0-9.]* s: / in T s: /' got_err.t >got_err
    expect_rc "$want_rc" "swftext over $file in a FIFO"
    same_files want.p got "$file in a FIFO reads otherwise than the file"
    same_files want_err.p got_err "$file in a FIFO is reported otherwise than the file"
  done
}

# What comes from an archive is escaped on standard error as in "==>"
# lines: a URI, a WARC-Truncated value, a Content-Encoding (once raw, so
# that a crafted archive drove the terminal), C1 controls too. And the
# closing counts are the same at every -j (once a damaged last record was
# not yet counted with -j 2).
case_warc_messages() {
  prepare_work
  local uri=$'http://archive.test/\e[31mred\xc2\x9b2J.swf'
  printf 'WARC/1.1\r\nWARC-Type: resource\r\nWARC-Target-URI: %s\r\nWARC-Truncated: \e]0;x\a\r\nContent-Length: 10\r\n\r\nFWS\x08abcdef\r\n\r\n' "$uri" >esc.warc
  printf 'HTTP/1.1 200 OK\r\nContent-Encoding: \e[2Jzz\r\n\r\nFWS\x08abcdef' >block
  printf 'WARC/1.1\r\nWARC-Type: response\r\nWARC-Target-URI: http://archive.test/b.swf\r\nContent-Length: %s\r\n\r\n' "$(stat -c %s block)" >>esc.warc
  cat block >>esc.warc
  printf '\r\n\r\n' >>esc.warc
  run out err --verbose --jsonl esc.warc
  if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' err || LC_ALL=C grep -q $'\xc2\x9b' err; then
    fail "a control reached standard error raw: $(cat -v err)"
  fi
  grep -q 'esc.warc@0 (http://archive.test/\\x1B\[31mred\\xC2\\x9B2J.swf)' err ||
    fail "the record's name is not escaped: $(cat -v err)"
  grep -q 'Content-Encoding \\x1B\[2Jzz is not undone' err ||
    fail "the Content-Encoding is not escaped: $(cat -v err)"
  local inputs=() name
  for name in $(sample_names); do inputs+=("$SAMPLES/$name.swf"); done
  "$MAKE_WARC" --plain last.warc "${inputs[@]}"
  head -c $(($(stat -c %s last.warc) - 40)) last.warc >cut.warc
  local j
  run want want_err --jsonl --summary -j 1 cut.warc
  tail -n 1 want >want.summary
  grep -q '"damaged":1' want.summary || fail "the cut record is not counted: $(cat want.summary)"
  for j in 2 3 8; do
    for _ in 1 2 3 4 5; do
      run got got_err --jsonl --summary -j $j cut.warc
      tail -n 1 got >got.summary
      same_files want.summary got.summary "the closing counts with -j $j"
    done
  done
}


# An archive written by another program: node-warc, installed by the set-up.
case_warc_node() {
  if ! command -v node >/dev/null || [[ ! -d $NODE_MODULES/node-warc ]]; then
    echo "node or the npm package node-warc (in $NODE_MODULES) is missing: skipped"
    exit $SKIP
  fi
  prepare_work
  local inputs=() name
  for name in $(sample_names); do inputs+=("$SAMPLES/$name.swf"); done
  run want want_err --jsonl -q "${inputs[@]}"
  text_fields want want.fields
  local gzip
  for gzip in true false; do
    NODE_PATH=$NODE_MODULES node "$NODE_WRITER" "$gzip" node.warc "${inputs[@]}" ||
      fail "node-warc could not write the archive"
    run got got_err --jsonl node.warc*
    expect_rc 0 "swftext over node-warc's archive (gzip $gzip)"
    text_fields got got.fields
    same_files want.fields got.fields "the movies of node-warc's archive (gzip $gzip) read otherwise"
    "$PROBE" warc.record_id warc.date <got | grep -c '^<urn:uuid:.*>	20' >ids || true
    [[ $(cat ids) == "${#inputs[@]}" ]] || fail "node-warc's record ids and dates are not reported"
    rm -f node.warc*
  done
}

# A crawl by wget of a site served on loopback, as a user makes one:
# --warc-file with --warc-cdx, then again with --warc-dedup. Every movie is
# read, at the offset wget's CDX gives it, and read again alone from there;
# every record of the second crawl is a revisit (once all damaged: wget
# marks them WARC-Truncated: length) of the capture with its digest.
case_warc_wget_crawl() {
  if ! command -v wget >/dev/null || ! command -v python3 >/dev/null; then
    echo "wget or python3 is missing: skipped"
    exit $SKIP
  fi
  prepare_work
  mkdir site
  local name
  {
    echo "<html><body>"
    for name in $(sample_names); do
      cp "$SAMPLES/$name.swf" site/
      echo "<a href=\"$name.swf\">$name</a>"
    done
    echo "</body></html>"
  } >site/index.html
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory site >server.log 2>&1 &
  local server=$!
  trap 'kill $server 2>/dev/null || true' EXIT
  local port="" i
  for i in $(seq 50); do
    port=$(sed -n 's/^Serving HTTP on 127.0.0.1 port \([0-9]*\) .*/\1/p' server.log)
    [[ -n $port ]] && break
    sleep 0.1
  done
  [[ -n $port ]] || fail "the site's server did not start: $(cat server.log)"
  local site="http://127.0.0.1:$port"
  timeout 60 wget -q -r -l 1 -e robots=off --no-host-directories -P first \
    --warc-file=crawl --warc-cdx "$site/index.html" || fail "wget's first crawl failed"
  timeout 60 wget -q -r -l 1 -e robots=off --no-host-directories -P second \
    --warc-file=again --warc-cdx --warc-dedup=crawl.cdx "$site/index.html" ||
    fail "wget's second crawl failed"
  kill $server
  trap - EXIT

  # The CDX: url date url mime status digest redirect meta offset file id.
  awk 'NR > 1 && $1 ~ /\.swf$/ { print $1 "\t" $9 }' crawl.cdx | sort >cdx.movies
  [[ $(wc -l <cdx.movies) == $(sample_names | wc -w) ]] || fail "wget's CDX lists: $(cat crawl.cdx)"
  run got got_err --jsonl crawl.warc.gz
  expect_rc 0 "swftext over wget's crawl"
  "$PROBE" status warc.target_uri warc.offset <got >read.all
  awk -F'\t' '$1 == "ok" { print $2 "\t" $3 }' read.all | sort >read.movies
  same_files cdx.movies read.movies "the movies of wget's crawl and their offsets"
  local uri offset
  while IFS=$'\t' read -r uri offset; do
    name=${uri##*/}
    tail -c +$((offset + 1)) crawl.warc.gz >from.warc.gz
    "$SWFTEXT" --jsonl --warc - <from.warc.gz >from.jsonl 2>/dev/null || true
    head -n 1 from.jsonl | "$PROBE" warc.target_uri paragraphs >alone
    "$SWFTEXT" --jsonl "site/$name" | "$PROBE" paragraphs >want.paragraphs
    [[ $(cut -f 1 alone) == "$uri" ]] || fail "at $offset of crawl.warc.gz: $(cat alone)"
    cut -f 2- alone | same_files want.paragraphs - "$name read from its CDX offset"
  done <cdx.movies

  # The second crawl: every record read is a revisit, its digest that of
  # the first capture of its URI.
  run again again_err --jsonl --fail-on-damage again.warc.gz
  expect_rc 0 "swftext --fail-on-damage over wget's --warc-dedup crawl"
  "$PROBE" status warc.target_uri warc.payload_digest <again | sort >again.all
  awk 'NR > 1 { print "revisit\t" $1 "\tsha1:" $6 }' crawl.cdx | sort >want.revisits
  same_files want.revisits again.all "the revisits of wget's --warc-dedup crawl"
}

# The GNU parallel line of docs/swftext.md: archives spread over jobs give
# what one run gives.
case_warc_parallel() {
  if ! command -v parallel >/dev/null; then
    echo "GNU parallel is not installed: skipped"
    exit $SKIP
  fi
  prepare_work
  local inputs=() name i
  for name in $(sample_names); do inputs+=("$SAMPLES/$name.swf"); done
  for i in 1 2 3 4 5; do "$MAKE_WARC" --chunked-every $i "crawl-$i.warc.gz" "${inputs[@]}"; done
  run want want_err --jsonl --summary -q crawl-*.warc.gz
  expect_rc 0 "swftext over five archives"
  ls crawl-*.warc.gz | parallel --will-cite -k -j 4 "$SWFTEXT" --jsonl --summary -q {} >got 2>got_err ||
    fail "parallel failed: $(cat got_err)"
  same_files want got "parallel gives other output than one swftext run"
  # A list of archives on standard input, as Hadoop Streaming and Spark's
  # pipe hand it over.
  ls crawl-*.warc.gz >list
  run piped piped_err --jsonl --summary -q --files-from - <list
  expect_rc 0 "swftext --files-from a list of archives"
  same_files want piped "a list of archives gives other output than the archives named"
}

# Every movie of the corpus in one archive, as a crawl holds them: each
# record gives the paragraphs and links the movie gives alone, the pages
# are counted as skipped, and memory stays flat when the archive grows.
case_corpus_warc() {
  need_corpus
  prepare_work
  find "$CORPUS" -type f -iname '*.swf' | sort >list
  local movies
  movies=$(wc -l <list)
  mapfile -t inputs <list
  "$MAKE_WARC" --chunked-every 3 --gzip-every 4 --page-every 50 corpus.warc.gz "${inputs[@]}"
  run want want_err --jsonl -q -j 8 --files-from list
  # A file that is no movie (no signature) is a record skipped.
  "$PROBE" signature paragraphs links <want >want.all || fail "the corpus JSON does not parse"
  awk -F'\t' '$1 != "null"' want.all | cut -f 2- >want.fields
  local nonmovies
  nonmovies=$(awk -F'\t' '$1 == "null"' want.all | wc -l)
  run got got_err --jsonl --summary -q -j 8 corpus.warc.gz
  [[ $rc == 0 || $rc == 1 ]] || fail "swftext corpus.warc.gz exited $rc"
  head -n -1 got >records
  text_fields records got.fields
  same_files want.fields got.fields "the movies of corpus.warc.gz read otherwise than alone"
  # Stops, saves and restores over payloads held in memory change nothing.
  run chunked chunked_err --jsonl -q -j 8 --chunked --buffer-kib 1 corpus.warc.gz
  same_files records chunked "--chunked --buffer-kib 1 reads corpus.warc.gz otherwise"
  local pages=$(((movies + 49) / 50)) records_total
  records_total=$((1 + 2 * movies + pages))
  tail -n 1 got >summary
  "$PROBE" warc_summary.records warc_summary.movies warc_summary.skipped warc_summary.revisits <summary >counts
  printf '%s\t%s\t%s\t0\n' "$records_total" "$((movies - nonmovies))" "$((1 + movies + pages + nonmovies))" >want_counts
  same_files want_counts counts "the counts of corpus.warc.gz"
  # A sanitizer's quarantine keeps freed memory: peaks say nothing there.
  if [[ -x /usr/bin/time && -z ${SANITIZED:-} ]]; then
    local copies=()
    for _ in 1 2 3 4 5 6 7 8; do copies+=(corpus.warc.gz); done
    cat "${copies[@]}" >eight.warc.gz
    /usr/bin/time -f %M -o one.rss "$SWFTEXT" --jsonl -q -j 8 corpus.warc.gz >/dev/null 2>&1 || true
    /usr/bin/time -f %M -o eight.rss "$SWFTEXT" --jsonl -q -j 8 eight.warc.gz >/dev/null 2>&1 || true
    local one eight
    one=$(tail -n 1 one.rss)
    eight=$(tail -n 1 eight.rss)
    # Eight times the archive, not more memory (KiB).
    ((eight < one * 5 / 4 + 4096)) || fail "peak memory grows with the archive: $one KiB for one corpus, $eight KiB for eight"
    rm eight.warc.gz
  fi
}

# The Python package of the install, found as README's "From Python" says:
# through PYTHONPATH, or a .pth file in the user's site folder.
case_python_install() {
  prepare_work
  if [[ -n ${SANITIZED:-} ]]; then
    echo "Python cannot load a sanitized library without its runtime: skipped"
    exit $SKIP
  fi
  local site="$PREFIX/lib/python3/dist-packages" python
  python=$(command -v python3) || fail "no python3"
  [[ -f $site/kx_swf/__init__.py ]] || fail "the install has no $site/kx_swf"
  local read='import sys, kx_swf; print("\n".join(kx_swf.read(sys.argv[1]).annotated))'
  env -u PYTHONPATH PYTHONUSERBASE="$WORK/nobody" "$python" -c 'import kx_swf' 2>/dev/null &&
    fail "kx_swf is found without being named: the test shows nothing"
  (cd / && env PYTHONPATH="$site" "$python" -c "$read" "$SAMPLES/brochure.swf") >out ||
    fail "PYTHONPATH=$site does not find the package"
  same_files "$GOLDEN/brochure.txt" out "the installed package reads differently (PYTHONPATH)"
  export PYTHONUSERBASE="$WORK/user"
  local user_site
  user_site=$(env -u PYTHONPATH "$python" -m site --user-site)
  mkdir -p "$user_site"
  echo "$site" >"$user_site/kx_swf.pth"
  (cd / && env -u PYTHONPATH "$python" -c "$read" "$SAMPLES/brochure.swf") >out ||
    fail "a .pth file in $user_site does not find the package"
  same_files "$GOLDEN/brochure.txt" out "the installed package reads differently (.pth)"
}

# What swftext says, where it once said something else: each message as a
# user reads it.
case_messages() {
  prepare_work
  local brochure="$SAMPLES/brochure.swf"
  # Usage: exit 2 and the message, whole.
  local args want
  while IFS='|' read -r args want; do
    # shellcheck disable=SC2086
    run out err $args "$brochure"
    expect_rc 2 "swftext $args"
    [[ $(head -n 1 err) == "swftext: $want" ]] || fail "swftext $args said: $(cat err)"
  done <<'TABLE'
--stop-every 0|--stop-every: must be a whole number, 1 or more, not '0'
--stop-every -3|--stop-every: must be a whole number, 1 or more, not '-3'
--stop-every 99999999999999999999|--stop-every: must be at most 18446744073709551615, not '99999999999999999999'
-j -3|--jobs: must be a whole number, 0 or more (0: one per core), not '-3'
--jobs 2x|--jobs: must be a whole number, 0 or more (0: one per core), not '2x'
-j 1.5|--jobs: must be a whole number, 0 or more (0: one per core), not '1.5'
-j 0x10|--jobs: must be a whole number, 0 or more (0: one per core), not '0x10'
-j 4294967296|--jobs: must be at most 4294967295, not '4294967296'
--buffer-kib 0|--buffer-kib: must be a whole number from 1 to 2097151, not '0'
--buffer-kib -1|--buffer-kib: must be a whole number from 1 to 2097151, not '-1'
--buffer-kib 2097152|--buffer-kib: must be at most 2097151, not '2097152'
-o /nonexistent/dir/x.txt|cannot write the output file /nonexistent/dir/x.txt: No such file or directory
TABLE
  # And those of the server, which starts no server for them.
  while IFS='|' read -r args want; do
    # shellcheck disable=SC2086
    run out err serve $args
    expect_rc 2 "swftext serve $args"
    [[ $(head -n 1 err) == "swftext serve: $want" ]] || fail "swftext serve $args said: $(cat err)"
  done <<'TABLE'
--workers 0|--workers: must be a whole number from 1 to 256, not '0'
--workers 257|--workers: must be at most 256, not '257'
--queue -1|--queue: must be a whole number, 0 or more, not '-1'
--timeout-ms 0|--timeout-ms: must be a whole number, 1 or more, not '0'
--timeout-ms 4294967296|--timeout-ms: must be at most 4294967295, not '4294967296'
--max-body-mib 0|--max-body-mib: must be a whole number from 1 to 1048576, not '0'
--header-bytes 10|--header-bytes: must be a whole number from 4096 to 16777216, not '10'
--max-connections-per-address -1|--max-connections-per-address: must be a whole number, 0 or more (0: no own bound), not '-1'
--worker-requests 0|--worker-requests: must be a whole number, 1 or more, not '0'
--grace-ms soon|--grace-ms: must be a whole number, 0 or more, not 'soon'
--listen 127.0.0.1:65536|--listen: the port must be a whole number from 0 to 65535, not '65536'
--listen 127.0.0.1:-1|--listen: the port must be a whole number from 0 to 65535, not '-1'
TABLE
  # A number with leading zeros is decimal (once 010 was eight).
  run want err --jsonl --stop-every 10 "$brochure"
  run out err --jsonl --stop-every 010 "$brochure"
  expect_rc 0 "swftext --stop-every 010"
  same_files want out "--stop-every 010 is not ten"
  # Each option of the help says what it takes in words, and its default
  # where it has one: no CLI11 type names or ranges of a double.
  local help
  for help in --help "serve --help"; do
    # shellcheck disable=SC2086
    run out err $help
    if grep -E ':(UINT|INT|POSITIVE|NUMBER)|in \[' out >typed; then
      fail "swftext $help shows type names: $(cat typed)"
    fi
  done
  run out err serve --help
  for phrase in "--workers N=4 " "(1 to 256)" "--timeout-ms N=30000 " "(504 after; 1 or more)" "--listen HOST:PORT=127.0.0.1:9998" "0 to 65535"; do
    grep -q -F -- "$phrase" out || fail "serve --help does not say '$phrase'"
  done
  run out err --help
  for phrase in "-j,--jobs N=1 " "(0: one per core)" "(option 112; 1 to 2097151; default: the filter's, 2)" "--stop-every N" "(1 or more)"; do
    grep -q -F -- "$phrase" out || fail "--help does not say '$phrase'"
  done
  # A single-value option given twice: the last one wins.
  run want err --jsonl --extensions none "$brochure"
  while IFS='|' read -r args; do
    # shellcheck disable=SC2086
    run out err --jsonl $args "$brochure"
    expect_rc 0 "swftext $args"
    same_files want out "swftext $args does not take its last value"
  done <<'TABLE'
-j 6 -j 1 --extensions none
--extensions all --extensions none
--stop-every 5 --stop-every 1 --extensions none
--buffer-kib 2 --buffer-kib 4 --extensions none
-o first.jsonl -o - --extensions none
TABLE
  # --help sets every section apart by a blank line.
  run out err --help
  awk 'prev != "" && /^[A-Z][a-z]+( [a-z]+)*$/ { print "no blank line before: " $0 } { prev = $0 }' out >unparted
  [[ ! -s unparted ]] || fail "$(cat unparted)"
  # A folder: the library says what it is, swftext how to read it.
  run out err "$SAMPLES"
  grep -q -F "swftext: $SAMPLES: is a directory (use -r to read the movies in it)" err ||
    fail "a folder: $(cat err)"

  # A name that is not UTF-8, and one with a control character: escaped in
  # the ==> line and in messages, so that the output stays text.
  cp "$brochure" $'caf\xe9.swf'
  cp "$brochure" $'bell\a.swf'
  printf 'FWS' >$'cut\xe9.swf'
  run out err --summary $'caf\xe9.swf' $'bell\a.swf' $'cut\xe9.swf'
  expect_rc 1 "swftext over names that are not UTF-8"
  grep -c -F -x -e '==> caf\xE9.swf <==' -e '==> bell\x07.swf <==' out >headers || true
  [[ $(cat headers) == 2 ]] || fail "the ==> lines: $(grep '==>' out)"
  grep -q -F 'swftext: cut\xE9.swf: the movie header is cut off' err || fail "the message of cut\xE9.swf: $(cat err)"
  cat out err >all
  iconv -f UTF-8 -t UTF-8 all >/dev/null || fail "bytes that are not UTF-8 in the output: $(cat -v all)"
  LC_ALL=C grep -q -P '\x07' all && fail "a raw control character in the output: $(cat -v all)"
  grep -q '^swftext: 3 files, ' err || fail "the summary of three files: $(tail -n 1 err)"

  # Archives: their records are movies, not files; those of an archive
  # gzipped whole go by their URI, as JSON has them.
  "$MAKE_WARC" crawl.warc.gz "$brochure" "$brochure" "$brochure"
  run out err --summary crawl.warc.gz
  grep -q '^swftext: 3 movies in 1 archive, ' err || fail "the summary of an archive: $(cat err)"
  run out err --summary crawl.warc.gz "$brochure"
  grep -q '^swftext: 1 file and 3 movies in 1 archive, ' err || fail "the summary of a file and an archive: $(cat err)"
  head -c 300 "$brochure" >cut.swf
  "$MAKE_WARC" --plain whole.warc cut.swf "$brochure" cut.swf
  gzip -c whole.warc >whole.warc.gz
  run out err whole.warc.gz
  grep -c -F -x 'swftext: whole.warc.gz (http://archive.test/cut.swf): tag 11 at byte 186 needs 170 bytes, but only 108 are left (filter error 31)' err >damaged || true
  [[ $(cat damaged) == 2 ]] || fail "the records of an archive gzipped whole: $(cat err)"
  "$MAKE_WARC" cut.warc.gz cut.swf
  run out err cut.warc.gz
  grep -q 'swftext: cut.warc.gz@[0-9]* (http://archive.test/cut.swf): tag 11' err || fail "a record of a gzip member of its own: $(cat err)"
}

"case_${case_name//-/_}"
echo "PASS ($case_name)"
