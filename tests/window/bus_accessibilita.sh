#!/bin/sh
# bus_accessibilita.sh LAUNCHER PROGRAM [ARGUMENTS...]: runs PROGRAM beside the accessibility bus
# a screen reader listens on (AT-SPI's, started by LAUNCHER), inside the D-Bus session this script
# is given (dbus-run-session). Qt's accessibility is active only while that bus is there.
lanciatore=$1
shift
"$lanciatore" --launch-immediately >/dev/null 2>&1 &
bus=$!
"$@"
esito=$?
kill "$bus" 2>/dev/null
exit "$esito"
