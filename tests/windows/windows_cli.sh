#!/bin/sh
# The Windows tool where a test script runs the Linux one: LINKCASTER_WINDOWS_CLI under Wine
# through LINKCASTER_WINE_RUN (cmake/wine-run.sh), every argument passed on.
exec "$LINKCASTER_WINE_RUN" "$LINKCASTER_WINDOWS_CLI" "$@"
