# Sourced by the scripts that build and test. TESSALOOM_JOBS, a whole number from 1 up, sets how
# many processors their builds and test runs take at once (on a shared machine, fewer than
# all); unset, each script keeps its own default.
if [ -n "${TESSALOOM_JOBS:-}" ] && ! [[ "$TESSALOOM_JOBS" =~ ^[1-9][0-9]*$ ]]; then
    echo "TESSALOOM_JOBS must be a whole number from 1 up, not '$TESSALOOM_JOBS'" >&2
    exit 2
fi
