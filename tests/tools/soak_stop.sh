#!/bin/bash
# A soak stopped by SIGTERM ends with its report and exit code 4 instead of
# starting the program again. $1: pomel_soak; $2: the data set's folder.
set -u
soak="$1"
data="$2"
log=$(mktemp /tmp/pomel_soak_stop_XXXXXX)
trap 'rm -f "$log"' EXIT
"$soak" --seed 3 --frames 100000000 --data "$data" > "$log" 2>&1 &
pid=$!
# Once the title is up the program's window and its signal handling exist.
for _ in $(seq 1 600); do
    grep -q "state 2$" "$log" && break
    kill -0 "$pid" 2> /dev/null || { echo "the soak ended before the title"; cat "$log"; exit 1; }
    sleep 0.5
done
grep -q "state 2$" "$log" || { echo "the soak never reached the title"; kill -9 "$pid"; exit 1; }
kill -TERM "$pid"
for _ in $(seq 1 120); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.5
done
if kill -0 "$pid" 2> /dev/null; then
    echo "the soak did not stop within a minute of SIGTERM"
    kill -9 "$pid"
    exit 1
fi
wait "$pid"
code=$?
[ "$code" -eq 4 ] || { echo "exit code $code, not 4"; tail -20 "$log"; exit 1; }
grep -q "^stopped by signal 15 at frame" "$log" || { echo "no report of the stop"; tail -20 "$log"; exit 1; }
grep -q "^states visited" "$log" || { echo "no report"; exit 1; }
echo "stopped: $(grep '^stopped by' "$log")"
