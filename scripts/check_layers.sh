#!/bin/bash
# check_layers.sh: every include of a project header under src/ must point to
# the file's own folder or to a folder below it in the layer order. One line
# per include that breaks the rule; the exit status is 1 when there is any.
set -uo pipefail
cd "$(dirname "$0")/.."

# Lowest first: a folder may include itself and any folder before it.
layers=(core io timeline mixer takes engine app)

rank() {
    local i
    for i in "${!layers[@]}"; do
        [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
    done
    echo -1
}

status=0
while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$rest")
    from=$(cut -d/ -f2 <<<"$file")
    to=${target%%/*}
    [ "$to" = "$target" ] && continue    # a header of the same folder named without one
    rf=$(rank "$from")
    rt=$(rank "$to")
    if [ "$rf" -lt 0 ]; then
        echo "$file: folder '$from' has no place in the layer order"; status=1
    elif [ "$rt" -lt 0 ] || [ "$rt" -gt "$rf" ]; then
        echo "$file:$line: $from may not include $target"; status=1
    fi
done < <(grep -rn '^#include "' src)

[ $status -eq 0 ] && echo "layers: every include follows ${layers[*]}"
exit $status
