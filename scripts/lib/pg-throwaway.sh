# shellcheck shell=bash
# Shell functions for a throwaway PostgreSQL cluster, sourced by
# scripts/pg-cluster.sh and scripts/pg-guide-check.sh. The caller defines
# die() and sets DIR (the cluster's directory) and PORT.
#
# Layout of DIR: data/ (the cluster, owned by its user), socket/ (its Unix
# socket and server.log), admin/ (mode 0700: pgpass, the bootstrap
# superuser's password file, for the calling script only).
#
# Run as root, the cluster runs as the unprivileged system user vorneth-pg
# (created when missing), since PostgreSQL refuses to run as root.

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
CLUSTER_USER=vorneth-pg

# Runs a server-side program as the cluster's owner.
as_cluster_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$CLUSTER_USER" -- "$@"
  else
    "$@"
  fi
}

ensure_cluster_user() {
  [ "$(id -u)" -eq 0 ] || return 0
  id "$CLUSTER_USER" >/dev/null 2>&1 && return 0
  # Another run may create it at the same moment; only a missing user counts.
  useradd --system --user-group --no-create-home --home-dir /nonexistent \
    --shell /usr/sbin/nologin "$CLUSTER_USER" 2>/dev/null || id "$CLUSTER_USER" >/dev/null 2>&1 ||
    die "cannot create the system user $CLUSTER_USER"
}

new_password() { head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 32; }

# Creates the directories and the cluster: the bootstrap superuser postgres
# with a generated scram-sha-256 password (in DIR/admin/pgpass, for the
# socket), initdb's local lines with scram-sha-256 and its host lines with
# the given method.
init_cluster() { # auth-host
  chmod 0755 "$DIR"
  mkdir -m 0700 "$DIR/admin"
  mkdir -m 0700 "$DIR/data"
  mkdir -m 0755 "$DIR/socket"
  if [ "$(id -u)" -eq 0 ]; then
    chown "$CLUSTER_USER:$CLUSTER_USER" "$DIR/data" "$DIR/socket"
  fi

  local superuser_pw
  superuser_pw=$(new_password)
  (
    umask 077
    printf '%s\n' "$DIR/socket:$PORT:*:postgres:$superuser_pw" >"$DIR/admin/pgpass"
    # initdb reads the superuser's password from a file its own user can read.
    printf '%s\n' "$superuser_pw" >"$DIR/socket/.pw"
  )
  [ "$(id -u)" -ne 0 ] || chown "$CLUSTER_USER" "$DIR/socket/.pw"

  as_cluster_user "$PG_BIN/initdb" -D "$DIR/data" -U postgres --pwfile="$DIR/socket/.pw" \
    --auth-local=scram-sha-256 --auth-host="$1" -E UTF8 --locale=C.UTF-8 >"$DIR/initdb.log" 2>&1 ||
    { cat "$DIR/initdb.log" >&2; false; }
  rm -f "$DIR/socket/.pw"
}

# Starts the cluster (settings appended to DIR/data/postgresql.conf first)
# and waits until it accepts connections.
start_cluster_server() {
  as_cluster_user "$PG_BIN/pg_ctl" -D "$DIR/data" -l "$DIR/socket/server.log" -w -t 60 start >/dev/null ||
    { cat "$DIR/socket/server.log" >&2; false; }
}

# The superuser's connection string, through the socket.
admin_conninfo() { # database
  echo "host=$DIR/socket port=$PORT dbname=$1 user=postgres passfile=$DIR/admin/pgpass"
}

# psql as the superuser; SQL comes on stdin so it never shows in a process
# list.
admin_psql() { # database
  psql -X -q -v ON_ERROR_STOP=1 "$(admin_conninfo "$1")"
}

stop_cluster() {
  [ -n "${DIR:-}" ] || return 0
  if [ -f "$DIR/data/postmaster.pid" ]; then
    as_cluster_user "$PG_BIN/pg_ctl" -D "$DIR/data" -m fast -w -t 30 stop >/dev/null 2>&1 ||
      as_cluster_user "$PG_BIN/pg_ctl" -D "$DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$DIR"
}
