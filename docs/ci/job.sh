#!/bin/sh
# A CI job for a plugin rebuilt by the team: will it run on the device, does
# every read still do what was recorded and reviewed, and what changed
# against the released object? Every step runs; the job's status is the worst
# of them (0 same, 1 a read behaves otherwise or the object has warnings, 2
# the object will not run or the job could not run), and the JUnit files go
# to the CI system's test report.
set -u
SCANHOST=${SCANHOST:-build/bin/scanhost}
PLUGIN=${PLUGIN:-build/plugins/Umbrisa.plugin}        # the object this pipeline built
RELEASED=${RELEASED:-build/plugins/Umbrisa.plugin}    # the object on the devices (the last release's artifact)
READS=${READS:-docs/ci/reads.txt}                     # the team's reads, one per line
EXPECTED=${EXPECTED:-docs/ci/Umbrisa.expect}          # what they did, recorded with check --record
REPORTS=${REPORTS:-reports}

mkdir -p "$REPORTS" || exit 2
status=0
worse() { [ "$1" -gt "$status" ] && status=$1; return 0; }

# 0. Will it load and run on an ARM926: the object's format, instructions,
#    symbols, relocations, footprint, entries and the stack the reads use.
"$SCANHOST" verify --hri "$PLUGIN" "$READS" >"$REPORTS/verify.txt" || worse $?

# 1. Expected results: the differences as a unified diff that patch applies
#    to the file once they are reviewed.
"$SCANHOST" check --hri -j 4 "$PLUGIN" "$READS" --expect "$EXPECTED" \
    --junit "$REPORTS/expected.xml" >"$REPORTS/expected.diff" || worse $?

# 2. Two builds compared: behaviour read by read, and instructions per read
#    (a read class 2 % slower than the release fails the job).
"$SCANHOST" diff --hri -j 4 "$RELEASED" "$PLUGIN" "$READS" --max-increase 2 \
    --junit "$REPORTS/diff.xml" >"$REPORTS/diff.txt" || worse $?

cat "$REPORTS/verify.txt" "$REPORTS/expected.diff" "$REPORTS/diff.txt"
exit $status
