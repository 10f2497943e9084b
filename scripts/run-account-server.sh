#!/usr/bin/env bash
# Runs the account server for development on https://127.0.0.1:8443/ with the
# development CA (made by make-dev-ca.sh when missing), the development seed
# and its database, development key and SMS outbox in build/account-dev/ (or
# $TORVANE_ACCOUNT_DIR). Extra arguments go to the server (for example
# --port 0). Ctrl+C ends it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TORVANE_BUILD_DIR:-$here/build}"
program="$build/server/account_server"
if [ ! -x "$program" ]; then
  echo "no $program: build first (scripts/build.sh)" >&2
  exit 1
fi
ca="$("$here/scripts/make-dev-ca.sh" "$build/dev-ca")"
data="${TORVANE_ACCOUNT_DIR:-$build/account-dev}"
mkdir -p "$data"
chmod 700 "$data"
echo "CA for the client: $ca/ca.pem" >&2
echo "key of the /dev/ endpoints (header X-Dev-Key, new each run): $data/account.db-dev-key" >&2
exec "$program" --dev --listen 127.0.0.1 --port 8443 \
  --tls-cert "$ca/server.pem" --tls-key "$ca/server.key" \
  --db "$data/account.db" --seed "$here/server/dev-seed.json" \
  --sms-outbox "$data/sms-outbox.jsonl" "$@"
