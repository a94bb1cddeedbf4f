#!/usr/bin/env bash
# tools/fuzz.sh SECONDS [--merge]
# Runs every fuzzer of the sanitised native build for about SECONDS in all,
# FUZZ_JOBS (default 1) fuzzers at a time, the time split by each fuzzer's
# share. Each run
# starts from the fuzzer's corpus in the repository (corpus/NAME), its seed
# folders and what earlier runs in this build found; new inputs go to
# build-native/fuzz/NAME/corpus.
# With --merge (make fuzz), what was found is merged back into corpus/NAME,
# minimised: the smallest set of the old corpus and the new inputs that keeps
# their coverage beyond the seeds' (libFuzzer -merge=1; seeds are not copied).
# Only inputs of at most FUZZ_KEEP_BYTES (default 32768) go into the
# repository; larger ones stay in the build's own corpus.
# FUZZ_ONLY=REGEX runs only the fuzzers whose names match.
# A fault's input (crash-*, leak-*, timeout-*, oom-*) is copied into
# corpus/NAME, where the corpus test of the unit tests replays it: commit it
# with the mend.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
merge=0
[ "${2:-}" = "--merge" ] && merge=1
jobs=${FUZZ_JOBS:-1}
keep=${FUZZ_KEEP_BYTES:-32768}
native="${ZO_NATIVE_BUILD:-$top/build-native}"
list="$native/san/fuzzers.txt"
[ -s "$list" ] || { echo "fuzz: no fuzzers built"; exit 0; }
shares=$(awk '{s += $2} END {print s}' "$list")
fault_files='crash-* leak-* timeout-* oom-*'
common=(-rss_limit_mb=2048 -timeout=60)

# merge_back NAME BIN WORK MAXLEN SEEDS...: corpus/NAME := seeds' coverage plus the
# minimal inputs of corpus/NAME and WORK/corpus that add to it, seeds left out.
merge_back() {
  local name=$1 bin=$2 work=$3 maxlen=$4; shift 4
  local repo="$top/corpus/$name" into="$work/merge" from="$work/merge-from"
  rm -rf "$into" "$from"; mkdir -p "$into" "$from" "$repo"
  local s f
  for s in "$@"; do
    [ -d "$s" ] || continue
    find "$s" -type f | while read -r f; do ln -sf "$f" "$into/seed-$(sha1sum < "$f" | cut -c1-40)"; done
  done
  # Fault files stay as they are; the rest of the corpus is merged again
  # with the new inputs.
  find "$repo" "$work/corpus" -maxdepth 1 -type f -size -$((keep + 1))c | while read -r f; do
    case $(basename "$f") in
      crash-*|leak-*|timeout-*|oom-*) ;;
      *) ln -sf "$f" "$from/$(sha1sum < "$f" | cut -c1-40)";;
    esac
  done
  if ! "$bin" -merge=1 "${common[@]}" -max_len="$maxlen" "$into" "$from" > "$work/merge.txt" 2>&1; then
    echo "fuzz: $name: merge failed; see $work/merge.txt"; tail -20 "$work/merge.txt"; return 1
  fi
  find "$repo" -maxdepth 1 -type f | while read -r f; do
    case $(basename "$f") in crash-*|leak-*|timeout-*|oom-*) ;; *) rm -f "$f";; esac
  done
  find "$into" -maxdepth 1 -type f -exec cp {} "$repo/" \;
  echo "  corpus/$name: $(find "$repo" -maxdepth 1 -type f | wc -l) files, $(du -sk "$repo" | cut -f1) KiB"
}

# fuzz_one NAME SHARE MAXLEN SEEDS...: one fuzzer's run (and merge); exit status 1 on a finding.
fuzz_one() {
  local name=$1 share=$2 maxlen=$3; shift 3
  local each=$(( seconds * jobs * share / shares )); [ $each -ge 5 ] || each=5
  local bin="$native/san/bin/$name" work="$native/fuzz/$name" repo="$top/corpus/$name"
  mkdir -p "$work/corpus" "$work/artifacts" "$repo"
  rm -f "$work/artifacts/"*
  local status=0
  if ! "$bin" -max_total_time=$each "${common[@]}" -max_len="$maxlen" -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        "$work/corpus" "$repo" "$@" > "$work/log.txt" 2>&1; then
    status=1
  fi
  local runs rate
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log.txt" | grep -o '[0-9]*$' || echo 0)
  rate=$(grep -o 'exec/s: *[0-9]*' "$work/log.txt" | tail -1 | grep -o '[0-9]*$' || echo 0)
  local found=""
  for f in $fault_files; do
    for a in "$work/artifacts/"$f; do
      if [ -f "$a" ]; then cp "$a" "$repo/"; found="$found corpus/$name/$(basename "$a")"; fi
    done
  done
  if [ $status -ne 0 ] || [ -n "$found" ]; then
    echo "fuzz: $name (${each}s) FOUND A FAULT; see $work/log.txt; kept as a regression case:${found:- (none written)}"
    tail -40 "$work/log.txt"
    return 1
  fi
  echo "fuzz: $name ${each}s: ${runs:-0} runs, ${rate:-0} exec/s"
  [ $merge -eq 0 ] || merge_back "$name" "$bin" "$work" "$maxlen" "$@"
}

mkdir -p "$native/fuzz"
names=()
while read -r name share maxlen seeds; do
  [[ $name =~ ${FUZZ_ONLY:-.} ]] || continue
  names+=("$name")
  # shellcheck disable=SC2086
  ( if fuzz_one "$name" "$share" "$maxlen" $seeds > "$native/fuzz/$name.out" 2>&1; then r=0; else r=1; fi
    echo $r > "$native/fuzz/$name.status" ) &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done < "$list"
wait
status=0
for name in "${names[@]}"; do
  cat "$native/fuzz/$name.out"
  [ "$(cat "$native/fuzz/$name.status" 2>/dev/null)" = 0 ] || status=1
  rm -f "$native/fuzz/$name.out" "$native/fuzz/$name.status"
done
exit $status
