#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests.
#
#   pg-cluster.sh start --gensample BIN [--rows N]   prints the cluster directory
#   pg-cluster.sh env DIR                            prints the exports for tests
#   pg-cluster.sh stop DIR                           stops it and removes DIR
#
# The cluster lives in a fresh directory (VORNETH_PG_DIR, or a new one under
# ${TMPDIR:-/tmp}); it listens on a Unix socket in that directory only, no
# TCP. Run as root, the server runs as the unprivileged system user
# vorneth-pg (created when missing), since PostgreSQL refuses to run as root.
#
# Roles, all with scram-sha-256 passwords generated here:
#   postgres        bootstrap superuser, used by this script only
#   vorneth_owner   owns database vorneth and the PROVIDER table
#   vorneth_reader  may connect to vorneth and SELECT from PROVIDER, nothing else
# The passwords live in two libpq password files (mode 0600), never on a
# command line or in a log: DIR/admin/pgpass (superuser, for this script)
# and DIR/pgpass (owner and reader, for the tests; any host, so a test may
# reach the cluster through a relay socket of its own). The connection strings
# name their password file with passfile=, so tests need no environment.
# errtrace: the ERR trap of start also fires inside the helper functions.
set -Eeuo pipefail

PORT=5432
# shellcheck source=lib/pg-throwaway.sh
. "$(dirname "$0")/lib/pg-throwaway.sh"

die() {
  echo "pg-cluster: $*" >&2
  exit 1
}

conninfo_for() { # role
  echo "host=$DIR/socket port=$PORT dbname=vorneth user=$1 passfile=$DIR/pgpass"
}

start_cluster() {
  local gensample="${VORNETH_GENSAMPLE:-}" rows="${VORNETH_PG_ROWS:-3000}"
  while [ $# -gt 0 ]; do
    case "$1" in
    --gensample) gensample=$2; shift 2 ;;
    --rows) rows=$2; shift 2 ;;
    *) die "unknown option $1" ;;
    esac
  done
  [ -x "$PG_BIN/initdb" ] || die "PostgreSQL server programs not found in $PG_BIN (scripts/setup.sh installs them)"
  [ -n "$gensample" ] && [ -x "$gensample" ] || die "the sample generator (--gensample BIN) is missing: '$gensample'"

  ensure_cluster_user
  if [ -n "${VORNETH_PG_DIR:-}" ]; then
    DIR=$VORNETH_PG_DIR
    [ ! -e "$DIR" ] || die "$DIR already exists"
    mkdir -p "$DIR"
  else
    DIR=$(mktemp -d "${TMPDIR:-/tmp}/vorneth-pg.XXXXXX")
  fi
  DIR=$(cd "$DIR" && pwd)
  # Leave nothing behind when any step below fails.
  trap 'stop_cluster' ERR
  init_cluster reject

  local owner_pw reader_pw
  owner_pw=$(new_password)
  reader_pw=$(new_password)
  (
    umask 077
    printf '%s\n' "*:$PORT:vorneth:vorneth_owner:$owner_pw" \
      "*:$PORT:vorneth:vorneth_reader:$reader_pw" >"$DIR/pgpass"
  )
  cat >>"$DIR/data/postgresql.conf" <<EOF

# Throwaway test cluster: socket only, no durability needed.
listen_addresses = ''
port = $PORT
unix_socket_directories = '$DIR/socket'
unix_socket_permissions = 0777
max_connections = 200
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
  start_cluster_server

  # Role passwords travel inside SQL: keep that SQL out of the server log
  # even if a statement fails.
  admin_psql postgres <<EOF
SET log_min_error_statement = panic;
SET log_statement = none;
CREATE ROLE vorneth_owner LOGIN PASSWORD '$owner_pw';
CREATE ROLE vorneth_reader LOGIN NOINHERIT PASSWORD '$reader_pw';
ALTER ROLE vorneth_reader SET default_transaction_read_only = on;
CREATE DATABASE vorneth OWNER vorneth_owner ENCODING 'UTF8' TEMPLATE template0;
REVOKE ALL ON DATABASE vorneth FROM PUBLIC;
GRANT CONNECT, TEMPORARY ON DATABASE vorneth TO vorneth_owner;
GRANT CONNECT ON DATABASE vorneth TO vorneth_reader;
EOF

  "$gensample" --rows "$rows" --postgres "$(conninfo_for vorneth_owner)" >"$DIR/gensample.log" 2>&1 ||
    { cat "$DIR/gensample.log" >&2; false; }

  admin_psql vorneth <<EOF
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO vorneth_reader;
GRANT SELECT ON provider TO vorneth_reader;
-- PostgreSQL 15 lets these create large objects even in a read-only
-- transaction; nobody here needs them.
REVOKE EXECUTE ON FUNCTION lo_create(oid), lo_creat(integer), lo_from_bytea(oid, bytea),
  lo_put(oid, bigint, bytea) FROM PUBLIC;
EOF
  trap - ERR
  echo "$DIR"
}

print_env() {
  [ -f "$DIR/pgpass" ] || die "no cluster in '$DIR'"
  echo "export VORNETH_TEST_PG_CONNINFO='$(conninfo_for vorneth_reader)'"
  echo "export VORNETH_TEST_PG_OWNER_CONNINFO='$(conninfo_for vorneth_owner)'"
}

command=${1:-}
shift || true
case "$command" in
start) start_cluster "$@" ;;
env) DIR=${1:?usage: pg-cluster.sh env DIR}; print_env ;;
stop) DIR=${1:?usage: pg-cluster.sh stop DIR}; [ ! -d "$DIR" ] || stop_cluster ;;
*) die "usage: pg-cluster.sh start --gensample BIN [--rows N] | env DIR | stop DIR" ;;
esac
