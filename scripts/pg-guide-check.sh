#!/usr/bin/env bash
# Runs the commands of docs/postgresql.md as written against a throwaway
# PostgreSQL 15 cluster, then checks the guide's claims from a workstation's
# role and through the real application server.
#
#   scripts/pg-guide-check.sh [BUILD_DIR]     (default: $BUILD_DIR, else ./build)
#
# Needs a built tree (the server, vorneth-gensample, dbus/session.conf) and
# the packages of scripts/setup.sh. Exits 0 when every claim holds; otherwise
# 1 with a message naming the claim or the guide's block that failed.
#
# The guide marks each block to run with an HTML comment right before it:
#   <!-- guide-check: sql as=postgres db=DB -->   psql as the superuser; its
#       \password prompts get the role's generated password
#   <!-- guide-check: sql as=workstation expect -->   each line in a session of
#       its own through the workstation's service; a line ending in
#       "-- ERROR:  text" must fail with that text ("..." skips any text)
#   <!-- guide-check: sh as=server|admin|workstation [expect] -->   bash -e;
#       server: as the cluster's operating-system user in its data directory,
#       psql reaching the superuser; admin, workstation: in a home directory
#       of their own. With expect, each line must fail as its "# FATAL: ..."
#       comment says
#   <!-- guide-check: file as=admin|workstation path=~/FILE -->   the block is
#       that file (written with mode 0644; the guide's chmod follows)
#   <!-- guide-check: table-definition -->   created in a scratch schema and
#       compared with the generator's table
# Differences from the text, and only these: "<password of ROLE>" is the
# password generated for ROLE; 10.0.0.0/8 (the workstations' network) is
# 127.0.0.1/32; libpq reaches db.example.com at 127.0.0.1 (PGHOSTADDR) on the
# cluster's port (PGPORT); server.crt is copied from the data directory to the
# workstation before its blocks run.
#
# The cluster lives in a new temporary directory, listens on a Unix socket
# there and on 127.0.0.1 at a free port, logs every statement (so the log
# check means something), and runs as the system user vorneth-pg when this
# script runs as root. It is stopped and the directory deleted however the
# script ends.
set -Eeuo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
GUIDE=$ROOT/docs/postgresql.md
CALL=$ROOT/scripts/lib/bressolan-call.py
# shellcheck source=lib/pg-throwaway.sh
. "$ROOT/scripts/lib/pg-throwaway.sh"

die() {
  echo "pg-guide-check: $*" >&2
  exit 1
}
fail() { die "FAILED: $*"; }
ok() { echo "pg-guide-check: ok: $*"; }

BUILD=${1:-${BUILD_DIR:-build}}
[ -d "$BUILD" ] || die "no build directory '$BUILD' (give it as the argument or in BUILD_DIR)"
BUILD=$(cd "$BUILD" && pwd)
SERVER_BIN=$BUILD/server/tarniq-bressolan
GENSAMPLE_DIR=$BUILD/tools/sample
BUS_CONF=$BUILD/dbus/session.conf
for f in "$SERVER_BIN" "$GENSAMPLE_DIR/vorneth-gensample"; do
  [ -x "$f" ] || die "$f is missing: build the tree first"
done
[ -f "$BUS_CONF" ] || die "$BUS_CONF is missing: build the tree first"
[ -x "$PG_BIN/initdb" ] || die "PostgreSQL server programs not found in $PG_BIN (scripts/setup.sh installs them)"
for p in psql openssl dbus-run-session setsid; do
  command -v "$p" >/dev/null || die "$p is missing (scripts/setup.sh installs it)"
done
/usr/bin/python3 -c 'import dbus' 2>/dev/null || die "python3-dbus is missing (scripts/setup.sh installs it)"

# Nothing of the caller's libpq environment may reach a connection here.
for v in $(compgen -e); do
  case $v in PG_BIN) ;; PG*) unset "$v" ;; esac
done
export LC_ALL=C.UTF-8

SESSION_PID=""
cleanup() {
  [ -z "$SESSION_PID" ] || kill "$SESSION_PID" 2>/dev/null || true
  stop_cluster
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ---------------------------------------------------------------- the cluster

PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ensure_cluster_user
DIR=$(mktemp -d "${TMPDIR:-/tmp}/vorneth-pg-guide.XXXXXX")
init_cluster scram-sha-256
cat >>"$DIR/data/postgresql.conf" <<EOF

# Throwaway cluster of pg-guide-check: loopback and its own socket only, every
# statement logged, no durability needed.
listen_addresses = '127.0.0.1'
port = $PORT
unix_socket_directories = '$DIR/socket'
log_statement = 'all'
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
start_cluster_server
SERVER_LOG=$DIR/socket/server.log

ADMIN_HOME=$DIR/admin-home
WS_HOME=$DIR/workstation-home
SERVER_HOME=$DIR/server-home
WORK=$DIR/work
mkdir -m 0700 "$ADMIN_HOME" "$WS_HOME" "$WORK"
mkdir -m 0700 "$SERVER_HOME"
# The cluster's user reaches the superuser the way Debian's postgres user
# does with peer authentication: here through a password file of its own.
install -m 0600 "$DIR/admin/pgpass" "$SERVER_HOME/.pgpass"
[ "$(id -u)" -ne 0 ] || chown -R "$CLUSTER_USER:$CLUSTER_USER" "$SERVER_HOME"

admin_value() { # database sql: the first column of the result, one line per row
  psql -X -At -v ON_ERROR_STOP=1 "$(admin_conninfo "$1")" -c "$2"
}

# The environments of the guide's three places. setsid: without a terminal,
# a program that would prompt for a password fails instead of waiting.
as_server() {
  (cd "$DIR/data" && as_cluster_user setsid -w env -i PATH="$PATH" LC_ALL=C.UTF-8 \
    HOME="$SERVER_HOME" PGHOST="$DIR/socket" PGPORT="$PORT" PGUSER=postgres PGDATABASE=postgres "$@")
}
as_admin() {
  (cd "$ADMIN_HOME" && exec setsid -w env -i PATH="$GENSAMPLE_DIR:$PATH" LC_ALL=C.UTF-8 \
    HOME="$ADMIN_HOME" PGPORT="$PORT" "$@")
}
as_workstation() {
  (cd "$WS_HOME" && exec setsid -w env -i PATH="$PATH" LC_ALL=C.UTF-8 HOME="$WS_HOME" \
    PGHOSTADDR=127.0.0.1 PGPORT="$PORT" "$@")
}

# A generated password for every role a block sets (\password ROLE) or
# names ("<password of ROLE>"), made once per role.
declare -A PASSWORD
password_prompts_in() { # text: the roles of its \password lines, in order
  grep -oE '^\\password[[:space:]]+[a-z0-9_]+' <<<"$1" | awk '{print $2}' || true
}
placeholders_in() { # text
  grep -oE '<password of [a-z0-9_]+>' <<<"$1" | sed -E 's/<password of (.*)>/\1/' || true
}
make_passwords() { # text
  local role
  for role in $(password_prompts_in "$1") $(placeholders_in "$1"); do
    [ -n "${PASSWORD[$role]:-}" ] || PASSWORD[$role]=$(new_password)
  done
}
password_of() { # role
  [ -n "${PASSWORD[$1]:-}" ] || die "no password was made for $1"
  printf '%s' "${PASSWORD[$1]}"
}

# The block's text with the check's differences applied.
substitute() { # text
  local text=$1 role
  for role in $(placeholders_in "$text"); do
    text=${text//"<password of $role>"/"$(password_of "$role")"}
  done
  printf '%s\n' "${text//10.0.0.0\/8/127.0.0.1\/32}"
}

# Whether text holds the parts of pattern ("..." between them) in order.
holds_in_order() { # text pattern
  local rest=$1 part
  local -a parts
  IFS=$'\x1f' read -r -a parts <<<"${2//.../$'\x1f'}"
  for part in "${parts[@]}"; do
    part=$(sed -E 's/^[[:space:]]+|[[:space:]]+$//g' <<<"$part")
    [ -n "$part" ] || continue
    [[ $rest == *"$part"* ]] || return 1
    rest=${rest#*"$part"}
  done
}

# Runs a command that must fail with stderr holding the expected parts.
expect_failure() { # what expected command...
  local what=$1 expected=$2 err
  shift 2
  if "$@" </dev/null >/dev/null 2>"$WORK/err"; then
    fail "$what: succeeded, but must fail with: $expected"
  fi
  err=$(cat "$WORK/err")
  holds_in_order "$err" "$expected" || fail "$what: failed, but not with \"$expected\": $err"
}

# ------------------------------------------------------- the guide's blocks

LOAD_TIME=""
note_load_time() { LOAD_TIME=$(admin_value postgres "SELECT pg_conf_load_time()"); }
# pg_reload_conf() only signals the postmaster. A new session's
# pg_conf_load_time() is the postmaster's, which changes once it has reloaded.
wait_for_reload() {
  local deadline=$((SECONDS + 60))
  while [ "$(admin_value postgres "SELECT pg_conf_load_time()")" = "$LOAD_TIME" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the cluster did not reload its configuration within 60 s"
    sleep 0.1
  done
}

run_sql_as_postgres() { # db text
  local answers="" role
  printf '%s\n' "$2" >"$WORK/block.sql"
  for role in $(password_prompts_in "$2"); do
    answers+="$(password_of "$role")"$'\n'"$(password_of "$role")"$'\n'
  done
  # Without a terminal (setsid), \password reads its answers from stdin.
  setsid -w psql -X -q -v ON_ERROR_STOP=1 "$(admin_conninfo "$1")" -f "$WORK/block.sql" \
    <<<"$answers" >"$WORK/out" 2>&1
}

run_table_definition() { # text
  [ "$(admin_value vorneth "SELECT to_regclass('public.provider') IS NOT NULL")" = t ] ||
    fail "the table definition comes before the generator's table it is compared with"
  printf '%s\n' "$1" >"$WORK/table.sql"
  admin_psql vorneth >"$WORK/out" 2>&1 <<EOF
BEGIN;
CREATE SCHEMA guide_check;
SET LOCAL search_path = guide_check;
\\i $WORK/table.sql
\\pset tuples_only on
\\pset format unaligned
\\o $WORK/table.diff
WITH d AS (
  SELECT table_schema AS s, concat_ws(' ', ordinal_position, column_name, data_type,
                                       character_maximum_length, is_nullable) AS line
    FROM information_schema.columns WHERE table_name = 'provider'
  UNION ALL
  SELECT schemaname, replace(indexdef, schemaname || '.', '') FROM pg_indexes WHERE tablename = 'provider'
)
(SELECT 'generator: ' || line FROM d WHERE s = 'public'
 EXCEPT SELECT 'generator: ' || line FROM d WHERE s = 'guide_check')
UNION ALL
(SELECT 'guide:     ' || line FROM d WHERE s = 'guide_check'
 EXCEPT SELECT 'guide:     ' || line FROM d WHERE s = 'public');
\\o
ROLLBACK;
EOF
  [ ! -s "$WORK/table.diff" ] || fail "the guide's table definition differs from the generator's:
$(cat "$WORK/table.diff")"
}

run_expect_lines() { # kind (sql|sh) text
  local line command expected
  while IFS= read -r line; do
    case $line in '' | --* | \#*) continue ;; esac
    if [ "$1" = sql ]; then
      command=${line%%-- ERROR:*}
      expected=${line#"$command"}
      expected=${expected#-- }
      command=$(sed -E 's/[[:space:]]+$//' <<<"$command")
      if [ -n "$expected" ]; then
        expect_failure "guide line '$command'" "$expected" \
          as_workstation psql -X -w -v ON_ERROR_STOP=1 service=vorneth -c "$command"
      else
        as_workstation psql -X -w -v ON_ERROR_STOP=1 service=vorneth -c "$command" >/dev/null 2>"$WORK/err" ||
          fail "guide line '$command': $(cat "$WORK/err")"
      fi
    else
      command=$(sed -E 's/[[:space:]]+#[[:space:]]+((FATAL|ERROR):.*)$//' <<<"$line")
      expected=${line#"$command"}
      expected=$(sed -E 's/^[[:space:]]+#[[:space:]]+//' <<<"$expected")
      [ -n "$expected" ] || fail "guide line '$line' says nothing about how it fails"
      expect_failure "guide line '$command'" "$expected" as_workstation bash -c "$command"
    fi
  done <<<"$2"
}

run_block() { # number marker text
  local marker=$2 text kind as="" db="" path="" expect=""
  make_passwords "$3"
  text=$(substitute "$3")
  read -r kind marker <<<"$marker"
  for word in $marker; do
    case $word in
    as=*) as=${word#as=} ;;
    db=*) db=${word#db=} ;;
    path=*) path=${word#path=} ;;
    expect) expect=1 ;;
    *) die "block $1: unknown marker word '$word'" ;;
    esac
  done
  RAN+=("$kind${as:+ as=$as}${expect:+ expect}")
  [[ $text != *pg_reload_conf* ]] || note_load_time
  case "$kind:$as:$expect" in
  sql:postgres:) run_sql_as_postgres "${db:?block $1 names no db=}" "$text" ||
    fail "guide block $1 (SQL as the superuser) failed: $(cat "$WORK/out")" ;;
  sql:workstation:1) run_expect_lines sql "$text" ;;
  sh:workstation:1) run_expect_lines sh "$text" ;;
  sh:server:) as_server bash -euo pipefail -c "$text" </dev/null >"$WORK/out" 2>&1 ||
    fail "guide block $1 (shell, on the database server) failed: $(cat "$WORK/out")" ;;
  sh:admin:) as_admin bash -euo pipefail -c "$text" </dev/null >"$WORK/out" 2>&1 ||
    fail "guide block $1 (shell, administrator) failed: $(cat "$WORK/out")" ;;
  sh:workstation:)
    # The administrator's copy of the certificate to the workstation.
    [ ! -f "$DIR/data/server.crt" ] || cp "$DIR/data/server.crt" "$WS_HOME/server.crt"
    as_workstation bash -euo pipefail -c "$text" </dev/null >"$WORK/out" 2>&1 ||
      fail "guide block $1 (shell, workstation) failed: $(cat "$WORK/out")" ;;
  file:admin: | file:workstation:)
    local home=$ADMIN_HOME
    [ "$as" = admin ] || home=$WS_HOME
    # shellcheck disable=SC2088 # the marker's own "~/", not the shell's
    [[ $path == "~/"* ]] || die "block $1: path= must start with ~/"
    mkdir -p "$(dirname "$home/${path#"~/"}")"
    (umask 022 && printf '%s\n' "$text" >"$home/${path#"~/"}") ;;
  table-definition::) run_table_definition "$text" ;;
  *) die "block $1: unknown marker '$2'" ;;
  esac
  [[ $text != *pg_reload_conf* ]] || wait_for_reload
}

# Each marker line, then the fenced block right after it.
RAN=()
number=0 marker="" in_block="" text=""
marker_line='^<!-- guide-check: (.*) -->$'
mapfile -t guide_lines <"$GUIDE"
for line in "${guide_lines[@]}"; do
  if [ -n "$in_block" ]; then
    if [[ $line == '```' ]]; then
      number=$((number + 1))
      run_block "$number" "$marker" "$text"
      in_block="" marker="" text=""
    else
      text+="$line"$'\n'
    fi
  elif [ -n "$marker" ]; then
    [[ $line == '```'* ]] || die "docs/postgresql.md: the marker 'guide-check: $marker' is not followed by a code block"
    in_block=1
  elif [[ $line =~ $marker_line ]]; then
    marker=${BASH_REMATCH[1]}
  fi
done
[ -z "$marker$in_block" ] || die "docs/postgresql.md ends inside a marked block"
for needed in "sql as=postgres" "sh as=server" "sh as=admin" "file as=workstation" "sh as=workstation" \
  "sql as=workstation expect" "sh as=workstation expect" "table-definition"; do
  grep -qxF "$needed" <<<"$(printf '%s\n' "${RAN[@]}")" || die "docs/postgresql.md has no block marked '$needed'"
done
ok "the guide's ${#RAN[@]} marked blocks ran as written"

# ---------------------------------------------------------------- the claims

ws_psql() { # sql [more connection settings]: psql as the workstation, through its service
  as_workstation psql -X -w -At -v ON_ERROR_STOP=1 "service=vorneth ${2:-}" -c "$1"
}
table_digest() { admin_value vorneth "SELECT md5(string_agg(p::text, E'\n' ORDER BY provider_id)) FROM provider p"; }
DIGEST=$(table_digest)
ROWS=$(admin_value vorneth "SELECT count(*) FROM provider")
[ "$ROWS" -gt 0 ] || fail "the guide's steps left PROVIDER empty"

# Passwords were set, and set through the guide's quiet session: the log
# shows the statements around them but neither a password nor its hash.
grep -qF 'statement: CREATE ROLE vorneth_owner' "$SERVER_LOG" || fail "the cluster did not log statements"
! grep -E 'SCRAM-SHA-256\$[0-9]+:' "$SERVER_LOG" | cut -c1-120 >"$WORK/err" ||
  fail "the server log holds a password's SCRAM hash: $(cat "$WORK/err")"
for role in vorneth_owner vorneth_ws_a vorneth_ws_b vorneth_ws_c; do
  hash=$(admin_value postgres "SELECT rolpassword FROM pg_authid WHERE rolname = '$role'")
  [[ $hash == SCRAM-SHA-256\$* ]] || fail "$role has no SCRAM-SHA-256 password after the guide's steps"
  ! grep -qF -e "$hash" -e "$(password_of "$role")" "$SERVER_LOG" || fail "the server log holds the password of $role"
done
ok "statements are logged, passwords and their hashes are not"

[ "$(admin_value postgres "SHOW ssl")" = on ] || fail "ssl is not on after the guide's steps"
hba_types=$(admin_value postgres "SELECT string_agg(DISTINCT type, ' ' ORDER BY type) FROM pg_hba_file_rules")
[ "$hba_types" = "hostssl local" ] || fail "pg_hba.conf holds line types '$hba_types', not only local and hostssl"

# The workstation's role changes its own settings, as it may...
for setting in "default_transaction_read_only = off" "statement_timeout = 0"; do
  ws_psql "ALTER ROLE vorneth_ws_a SET $setting" >/dev/null 2>"$WORK/err" ||
    fail "the workstation role cannot change its own setting $setting: $(cat "$WORK/err")"
done
[ "$(ws_psql "SHOW default_transaction_read_only")" = off ] || fail "the role's own setting did not take effect"
[ "$(ws_psql "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")" = t ] ||
  fail "the workstation's session does not use TLS"
[ "$(ws_psql "SELECT 'B' < 'a' AND 'Z' < 'a'")" = t ] || fail "database vorneth does not order text by code point"
# ...and still cannot write: the grants decide, not the settings.
while IFS='|' read -r sql expected; do
  expect_failure "write as the workstation role: $sql" "$expected" ws_psql "$sql"
done <<'EOF'
UPDATE provider SET remark = 'x'|permission denied for table provider
INSERT INTO provider (provider_id) VALUES ('X')|permission denied for table provider
DELETE FROM provider|permission denied for table provider
TRUNCATE provider|permission denied for table provider
ALTER TABLE provider ADD COLUMN x int|must be owner of table provider
CREATE TABLE scratch (x int)|permission denied for schema public
CREATE TEMP TABLE scratch (x int)|permission denied to create temporary tables in database "vorneth"
CREATE SCHEMA scratch|permission denied for database vorneth
EOF
ok "the workstation role cannot write, with default_transaction_read_only off for it"

while IFS='|' read -r sql expected; do
  expect_failure "function refused to the workstation role: $sql" "$expected" ws_psql "$sql"
done <<'EOF'
SELECT lo_create(0)|permission denied for function lo_create
SELECT lo_creat(-1)|permission denied for function lo_creat
SELECT lo_from_bytea(0, 'x')|permission denied for function lo_from_bytea
SELECT lo_put(1, 0, 'x')|permission denied for function lo_put
SELECT lo_import('/etc/hostname')|permission denied for function lo_import
SELECT pg_logical_emit_message(false, 'x', 'y')|permission denied for function pg_logical_emit_message
SELECT pg_logical_emit_message(false, 'x', 'y'::bytea)|permission denied for function pg_logical_emit_message
EOF
for db in postgres template1; do
  expect_failure "lo_create in $db as the workstation role" "no pg_hba.conf entry ... database \"$db\"" \
    ws_psql "SELECT lo_create(0)" "dbname=$db"
done
# The privileges keep the roles out too, whatever pg_hba.conf says: with a
# line that lets the group into every database, the others still refuse it.
no_privilege=$(admin_value postgres "SELECT string_agg(datname, ' ' ORDER BY datname) FROM pg_database
  WHERE datname <> 'vorneth' AND (NOT datallowconn OR NOT (has_database_privilege('vorneth_ws_a', oid, 'CONNECT')
                                     OR has_database_privilege('vorneth_ws_a', oid, 'TEMPORARY')))")
[ "$no_privilege" = "postgres template0 template1" ] ||
  fail "the workstation role may still connect to or make temporary tables in databases other than vorneth (only '$no_privilege' refuse it)"
as_server cp pg_hba.conf pg_hba.conf.guide
as_server bash -c '{ echo "hostssl all +vorneth_read 127.0.0.1/32 scram-sha-256"; cat pg_hba.conf.guide; } >pg_hba.conf'
note_load_time
admin_value postgres "SELECT pg_reload_conf()" >/dev/null
wait_for_reload
(umask 077 && printf '%s\n' "db.example.com:*:*:vorneth_ws_a:$(password_of vorneth_ws_a)" >"$WS_HOME/any-db.pgpass")
for db in postgres template1; do
  expect_failure "lo_create in $db as the workstation role, pg_hba.conf letting it in" \
    "permission denied for database \"$db\"" ws_psql "SELECT lo_create(0)" "dbname=$db passfile=$WS_HOME/any-db.pgpass"
done
as_server mv pg_hba.conf.guide pg_hba.conf
note_load_time
admin_value postgres "SELECT pg_reload_conf()" >/dev/null
wait_for_reload
for db in $(admin_value postgres "SELECT datname FROM pg_database WHERE datallowconn ORDER BY 1"); do
  [ "$(admin_value "$db" "SELECT count(*) FROM pg_largeobject_metadata")" = 0 ] || fail "database $db holds a large object"
done
ok "no large object in any database: refused in vorneth, no way into the others"

expect_failure "the workstation role without TLS" 'no pg_hba.conf entry ... database "vorneth", no encryption' \
  ws_psql "SELECT 1" "sslmode=disable"
expect_failure "the superuser over TCP without TLS" 'no pg_hba.conf entry ... user "postgres" ... no encryption' \
  as_workstation psql -X -w "host=db.example.com dbname=postgres user=postgres sslmode=disable" -c "SELECT 1"
expect_failure "verify-full with another host name" 'does not match host name "127.0.0.1"' \
  ws_psql "SELECT 1" "host=127.0.0.1"
as_workstation chmod 0640 .pgpass
expect_failure "a password file its group may read" 'has group or world access ... no password supplied' ws_psql "SELECT 1"
as_workstation chmod 0600 .pgpass
ok "no connection without TLS; the certificate's name is checked; a shared password file is ignored"

while IFS='|' read -r sql expected; do
  expect_failure "role change as the workstation role: $sql" "$expected" ws_psql "$sql"
done <<'EOF'
ALTER ROLE vorneth_read SET default_transaction_read_only = off|permission denied
ALTER ROLE vorneth_ws_b PASSWORD 'x'|permission denied
ALTER ROLE vorneth_owner SET statement_timeout = 0|permission denied
ALTER ROLE vorneth_ws_a CREATEROLE|permission denied
GRANT vorneth_read TO vorneth_ws_b|must have admin option on role "vorneth_read"
SET ROLE vorneth_owner|permission denied to set role "vorneth_owner"
EOF
ok "the workstation role cannot change another role or take the owner's"

# The application server as the workstation runs it: started by the session
# bus, configured by the guide's files, with the role's own settings changed
# above (read-only default off, no statement timeout).
mkdir "$WORK/server"
cat >"$WORK/server/run.sh" <<'EOF'
call() { # name provider text
  /usr/bin/python3 "$CALL" "$2" "$3" >"$OUT/$1.out" 2>"$OUT/$1.err"
  echo $? >"$OUT/$1.rc"
}
call catalogue DataSetProvider1 "SELECT First 10 Skip 0 * FROM PROVIDER"
call count DataSetProvider2 "SELECT COUNT(*) FROM PROVIDER"
env -u PGHOSTADDR psql -X -At "$ADMIN_CONNINFO" -c "SELECT a.usename || ' ' || s.ssl FROM pg_stat_ssl s
  JOIN pg_stat_activity a USING (pid) WHERE a.application_name = 'tarniq-bressolan'" >"$OUT/tls.out" 2>&1
call readonly DataSetProvider1 "SHOW transaction_read_only"
call misspelt DataSetProvider1 "SELEC 1"
call insert DataSetProvider1 "INSERT INTO PROVIDER (PROVIDER_ID) VALUES ('X')"
call with-delete DataSetProvider1 "WITH d AS (DELETE FROM PROVIDER RETURNING 1) SELECT COUNT(*) FROM d"
call lo-create DataSetProvider1 "SELECT lo_create(0)"
call sleep DataSetProvider1 "SELECT pg_sleep(60)"
call after-timeout DataSetProvider2 "SELECT COUNT(*) FROM PROVIDER"
EOF
as_workstation CALL="$CALL" OUT="$WORK/server" ADMIN_CONNINFO="$(admin_conninfo postgres)" \
  dbus-run-session --config-file="$BUS_CONF" -- bash "$WORK/server/run.sh" >"$WORK/server/bus.log" 2>&1 &
SESSION_PID=$!
wait "$SESSION_PID" || fail "the private session bus failed: $(cat "$WORK/server/bus.log")"
SESSION_PID=""

server_result() { # name: fails unless the call succeeded; prints its output
  [ "$(cat "$WORK/server/$1.rc")" = 0 ] ||
    fail "the application server's '$1' request failed: $(cat "$WORK/server/$1.err") $(cat "$WORK/server/bus.log")"
  cat "$WORK/server/$1.out"
}
server_error() { # name expected
  [ "$(cat "$WORK/server/$1.rc")" != 0 ] || fail "the application server's '$1' request succeeded: $(cat "$WORK/server/$1.out")"
  holds_in_order "$(cat "$WORK/server/$1.err")" "$2" ||
    fail "the application server's '$1' request failed, but not with \"$2\": $(cat "$WORK/server/$1.err")"
}
catalogue=$(server_result catalogue)
[ "$(head -1 <<<"$catalogue" | tr '\t' '\n' | wc -l)" = 50 ] || fail "the catalogue query has not 50 columns"
[ "$(head -1 <<<"$catalogue" | cut -f1)" = provider_id:1:10 ] || fail "the catalogue's first column is not provider_id, text of width 10"
[ "$(sed 1d <<<"$catalogue" | wc -l)" = 10 ] || fail "the catalogue query has not 10 rows"
ids=$(sed 1d <<<"$catalogue" | cut -f1 | sed -E "s/.*/'&'/" | paste -sd,)
[ "$(admin_value vorneth "SELECT count(*) FROM provider WHERE provider_id IN ($ids)")" = 10 ] ||
  fail "the catalogue's vendors are not the table's: $ids"
[ "$(server_result count | sed 1d)" = "$ROWS" ] || fail "the server counts other vendors than the table holds"
[ "$(cat "$WORK/server/tls.out")" = "vorneth_ws_a true" ] ||
  fail "the application server's session is not vorneth_ws_a over TLS: $(cat "$WORK/server/tls.out")"
ok "the application server serves the vendor table as vorneth_ws_a over TLS"

[ "$(server_result readonly | sed 1d)" = on ] || fail "the server's request does not run in a read-only transaction"
server_error misspelt 'Tarniq.Bressolan.Error.Database: syntax error at or near "SELEC"'
server_error insert 'Tarniq.Bressolan.Error.ReadOnly: ... (refused: INSERT)'
server_error with-delete 'Tarniq.Bressolan.Error.ReadOnly: ... read-only transaction'
server_error lo-create 'Tarniq.Bressolan.Error.Database: permission denied for function lo_create'
server_error sleep 'Tarniq.Bressolan.Error.Timeout: The query ran longer than 10000 ms and was stopped'
[ "$(server_result after-timeout | sed 1d)" = "$ROWS" ] || fail "the server does not answer after a timeout"
ok "through the server: read-only transaction, refusals, PostgreSQL's syntax error, its own statement timeout"

set +e
as_workstation "$SERVER_BIN" --backend postgresql --database "service=vorneth password=Sekr1t-guide" \
  >/dev/null 2>"$WORK/err"
code=$?
set -e
[ "$code" = 2 ] || fail "a password in the connection string exits with code $code, not 2: $(cat "$WORK/err")"
grep -qF 'must not contain a password' "$WORK/err" || fail "no reason for exit code 2: $(cat "$WORK/err")"
! grep -qF 'Sekr1t-guide' "$WORK/err" || fail "the server printed the password it refused"
ok "a password in the connection string: exit code 2, the password not shown"

# One workstation's password changed by whoever holds it locks out that
# workstation only.
as_workstation psql -X -w -q -v ON_ERROR_STOP=1 "service=vorneth" >/dev/null 2>"$WORK/err" \
  <<<"ALTER ROLE vorneth_ws_a PASSWORD '$(new_password)'" ||
  fail "the workstation role cannot change its own password: $(cat "$WORK/err")"
expect_failure "vorneth_ws_a after it changed its own password" 'password authentication failed for user "vorneth_ws_a"' \
  ws_psql "SELECT 1"
for role in vorneth_ws_b vorneth_ws_c; do
  (umask 077 && printf '%s\n' "db.example.com:*:vorneth:$role:$(password_of "$role")" >"$WS_HOME/$role.pgpass")
  [ "$(ws_psql "SELECT count(*) FROM provider" "user=$role passfile=$WS_HOME/$role.pgpass")" = "$ROWS" ] ||
    fail "$role cannot read after vorneth_ws_a changed its password"
done
ok "a workstation that changes its own password locks out only itself"

[ "$(table_digest)" = "$DIGEST" ] || fail "PROVIDER changed"
ok "PROVIDER is unchanged; every claim holds (${SECONDS} s)"
