#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the ODBC layer's tests.
#
#   eval "$(scripts/test-postgres.sh start)"   # prints export lines, nothing else on stdout
#   scripts/test-postgres.sh stop              # stops it and removes its directory
#
# The cluster lives in a fresh temporary directory, listens on 127.0.0.1 only, on a free port,
# and has one login role with a random password and one database owned by it. PostgreSQL will not
# run as root, so as root the server runs as the `postgres` system user.
# The state (directory, data directory) is kept in $VARNEL_TEST_PG_STATE, which start exports;
# without it, stop looks at the state file of this checkout.
set -euo pipefail

bindir=${VARNEL_PG_BINDIR:-/usr/lib/postgresql/15/bin}
repo=$(cd "$(dirname "$0")/.." && pwd)
default_state="${TMPDIR:-/tmp}/varnel-test-postgres-$(printf '%s' "$repo" | cksum | cut -d' ' -f1).state"
state=${VARNEL_TEST_PG_STATE:-$default_state}

log() { printf 'test-postgres: %s\n' "$*" >&2; }
die() {
    log "$*"
    exit 1
}

# Runs a command as the user who owns the cluster.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

# A port that nothing on 127.0.0.1 answers on. Bash's /dev/tcp connects when a port is taken.
free_port() {
    local port tries
    for tries in $(seq 1 200); do
        port=$((20000 + RANDOM % 40000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

# The Driver= value of the connection string: the registered Unicode driver, registered now when
# we may write the system's odbcinst.ini, and otherwise the driver's file itself.
odbc_driver() {
    local file
    if odbcinst -q -d -n "PostgreSQL Unicode" >/dev/null 2>&1; then
        echo "{PostgreSQL Unicode}"
        return
    fi
    file=$(ls /usr/lib/*/odbc/psqlodbcw.so 2>/dev/null | head -n 1 || true)
    [ -n "$file" ] || die "the PostgreSQL ODBC driver (psqlodbcw.so, package odbc-postgresql) is missing"
    if [ "$(id -u)" -eq 0 ]; then
        local template
        template=$(mktemp)
        printf '[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode version)\nDriver=%s\n' \
            "$file" >"$template"
        odbcinst -i -d -f "$template" >/dev/null
        rm -f "$template"
        echo "{PostgreSQL Unicode}"
    else
        echo "{$file}"
    fi
}

stop_cluster() {
    [ -f "$state" ] || return 0
    local dir="" data=""
    # shellcheck disable=SC1090
    . "$state"
    if [ -n "$data" ] && [ -f "$data/postmaster.pid" ]; then
        as_owner "$bindir/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    # Only ever remove a directory that start made.
    case "$dir" in
        */varnel-pg.*) rm -rf "$dir" ;;
    esac
    rm -f "$state"
}

# A failed start removes what it made and prints a command that fails, so that the caller's
# `eval "$(scripts/test-postgres.sh start)"` fails too instead of silently skipping the tests.
start_failed() {
    local rc=$?
    if [ "$rc" -ne 0 ]; then
        stop_cluster || true
        echo "false"
    fi
}

start_cluster() {
    trap start_failed EXIT
    [ -x "$bindir/initdb" ] || die "PostgreSQL 15 is not installed in $bindir (package postgresql)"
    command -v odbcinst >/dev/null || die "odbcinst is missing (package unixodbc)"
    stop_cluster

    local dir data socket port password user=varnel_test db=varnel_test
    dir=$(mktemp -d "${TMPDIR:-/tmp}/varnel-pg.XXXXXX")
    chmod 755 "$dir"
    data="$dir/data"
    socket="$dir/socket"
    mkdir -p "$socket"
    chmod 700 "$socket"
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres: "$dir" "$socket"
    fi
    printf 'dir=%q\ndata=%q\n' "$dir" "$data" >"$state"

    # Local (socket) logins are trusted so that this script can set up the role; the tests log in
    # over TCP, where the password is checked.
    as_owner "$bindir/initdb" -D "$data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
        -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        die "initdb failed"
    }

    local attempt started=0
    for attempt in 1 2 3 4 5; do
        port=$(free_port) || die "no free port found"
        if as_owner "$bindir/pg_ctl" -D "$data" -w -t 60 -l "$dir/server.log" \
            -o "-c listen_addresses=127.0.0.1 -p $port -k $socket -c fsync=off" start >/dev/null 2>&1; then
            started=1
            break
        fi
        log "the server did not start on port $port (attempt $attempt)"
    done
    if [ "$started" -ne 1 ]; then
        cat "$dir/server.log" >&2 || true
        die "the server did not start"
    fi

    password=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c 24)
    as_owner "$bindir/psql" -h "$socket" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q \
        >/dev/null <<SQL
CREATE ROLE $user LOGIN PASSWORD '$password';
CREATE DATABASE $db OWNER $user ENCODING 'UTF8' TEMPLATE template0;
SQL

    local driver connection
    driver=$(odbc_driver)
    connection="Driver=$driver;Server=127.0.0.1;Port=$port;Database=$db;UID=$user;PWD={$password};"
    printf 'export VARNEL_TEST_PG_STATE=%q\n' "$state"
    printf 'export VARNEL_TEST_PG_HOST=%q\n' 127.0.0.1
    printf 'export VARNEL_TEST_PG_PORT=%q\n' "$port"
    printf 'export VARNEL_TEST_PG_USER=%q\n' "$user"
    printf 'export VARNEL_TEST_PG_PASSWORD=%q\n' "$password"
    printf 'export VARNEL_TEST_PG_DBNAME=%q\n' "$db"
    printf 'export VARNEL_TEST_PG_ODBC=%q\n' "$connection"
    log "PostgreSQL is running on 127.0.0.1:$port (data in $data)"
    trap - EXIT
}

case "${1:-}" in
    start) start_cluster ;;
    stop) stop_cluster ;;
    *)
        echo "usage: $0 start|stop" >&2
        exit 2
        ;;
esac
