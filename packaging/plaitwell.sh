#!/bin/sh
# Starts Plaitwell from its program folder, which lies in ../lib/plaitwell beside this
# launcher's folder.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../lib/plaitwell/plaitwell" "$@"
