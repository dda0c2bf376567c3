#!/usr/bin/env bash
# Fails when a product file outside src/base holds its own copy of a fact that src/base keeps
# once: a hexadecimal digit table, an ASCII case fold (or a locale-dependent one), a volatile
# wipe loop, or a UTF-8 encoder. Product files are those under src/, drivers/ and tools/; tests,
# benchmarks and fuzz harnesses may write what they like. Lists each offence as path:line.
set -euo pipefail
cd "$(dirname "$0")/.."

# what | extended regular expression (grep -E)
checks=(
  'hex digit table (use base/hex.h)|"0123456789(ABCDEF|abcdef)"'
  'locale-dependent case fold (use base/ascii.h)|(^|[^A-Za-z_])(tolower|toupper|towlower|towupper)[[:space:]]*\('
  'ASCII case fold (use base/ascii.h)|'"'"'[AaZz]'"'"'[[:space:]]*\+[[:space:]]*'"'"'[Aa]'"'"'|-[[:space:]]*'"'"'[Aa]'"'"'[[:space:]]*\+[[:space:]]*'"'"'[Aa]'"'"
  'ASCII case fold by 32 (use base/ascii.h)|'"'"'[A-Za-z]'"'"'.*[-+^|][[:space:]]*(32|0x20)([^0-9A-Fa-fxX]|$)'
  'volatile wipe loop (use WipeSecret from base/secure_wipe.h)|volatile[[:space:]]+(unsigned[[:space:]]+char|char|u8|uint8_t|std::uint8_t|std::byte)[[:space:]]*\*'
  'UTF-8 encoder (use base/utf.h)|0x(C0|E0|F0)[[:space:]]*\|'
)

mapfile -t files < <(git ls-files -- src drivers tools | grep -E '\.(c|cc|cpp|h|hpp)$' |
                     grep -v '^src/base/')


offences=0
for f in "${files[@]}"; do
  for c in "${checks[@]}"; do
    what=${c%%|*}
    pattern=${c#*|}
    while IFS= read -r hit; do
      echo "$f:${hit%%:*}: $what"
      offences=$((offences + 1))
    done < <(grep -nE -- "$pattern" "$f" || true)
  done
done

if [ "$offences" -gt 0 ]; then
  echo "check-base: $offences place(s) keep their own copy of what src/base holds" >&2
  exit 1
fi
echo "check-base: hex, case folding, wipes and UTF-8 go through src/base"
