#!/usr/bin/env bash
# Keeps docs/engine.md true to the code: every code name it quotes in backticks exists.
#   engine_doc_names.sh REPO_ROOT
# The rule, for each `span` outside fenced blocks:
#   - a span starting with / names something outside the repository: an error;
#   - a span with a space, an = or a leading - (a command, an option, a setting), or a number or
#     formula, is no name and is skipped;
#   - a file (a span with a /, or ending in .h, .cpp or .md; globs and {a,b} allowed, bare names
#     found anywhere in the repository) must exist; files under build/ are built and skipped;
#   - a name (A, A::b, Suite.Test, with an optional trailing () or *) must have each part, split
#     at :: and ., as a word of the sources or of the CMake files that name the tests (a trailing
#     * a word's start).
set -euo pipefail
root=${1:?usage: engine_doc_names.sh REPO_ROOT}
cd "$root"
doc=docs/engine.md
words=$(mktemp)
trap 'rm -f "$words"' EXIT
find figure platform tools window app tests bench -type f \
    \( -name '*.h' -o -name '*.cpp' -o -name CMakeLists.txt \) \
    -exec grep -hoE '[A-Za-z_][A-Za-z0-9_]*' {} + | sort -u >"$words"
shopt -s nullglob
failed=0
fail() {
    echo "$doc: \`$1\`: $2" >&2
    failed=1
}
while IFS= read -r span; do
    name=${span#\`}
    name=${name%\`}
    if [[ $name == /* ]]; then
        fail "$name" "names a path outside the repository"
        continue
    fi
    [[ $name == *' '* || $name == *=* || $name == -* ]] && continue
    if [[ $name == */* || $name =~ \.(h|cpp|md)$ ]]; then
        [[ $name == build/* ]] && continue
        [[ $name =~ ^[A-Za-z0-9_./{},*-]+$ ]] || { fail "$name" "not a file name"; continue; }
        if [[ $name == */* ]]; then
            # shellcheck disable=SC2086 # expanded on purpose: globs and {a,b}
            matches=($(eval "echo $name"))
            for m in "${matches[@]}"; do
                # shellcheck disable=SC2206
                found=($m)
                [[ -e ${found[0]:-} ]] || fail "$name" "no such file ($m)"
            done
        else
            # shellcheck disable=SC2086 # expanded on purpose: {a,b}
            for m in $(eval "echo $name"); do
                [[ -n $(find . -path ./build\* -prune -o -name "$m" -print -quit) ]] ||
                    fail "$name" "no such file ($m)"
            done
        fi
        continue
    fi
    name=${name%()}
    [[ $name =~ ^[A-Za-z_][A-Za-z0-9_]*((::|\.)[A-Za-z_][A-Za-z0-9_]*)*(\.?\*)?$ ]] || continue
    IFS=$'\n' read -r -d '' -a parts < <(tr -s ':.' '\n\n' <<<"$name" && printf '\0') || true
    for part in "${parts[@]}"; do
        [[ -z $part ]] && continue
        if [[ $part == *'*' ]]; then
            [[ $part == '*' ]] && continue
            grep -q "^${part%\*}" "$words" || fail "$name" "no word starts with ${part%\*}"
        else
            grep -qxF "$part" "$words" || fail "$name" "no such name ($part)"
        fi
    done
done < <(awk '/^```/ { fenced = !fenced; next } !fenced' "$doc" | grep -oE '`[^`]+`')
exit $failed
