# Sourced by the scripts that start displays: await LIMIT COMMAND...
# waits up to LIMIT tenths of a second for COMMAND to succeed.
await() {
    limit=$1 tries=0
    shift
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt "$limit" ] || return 1
        sleep 0.1
    done
}
