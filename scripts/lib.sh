# Shared by scripts/test, scripts/demo and scripts/bench: packages, build and a
# private MariaDB server. Source it; it defines functions only.

SENTINORA_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SENTINORA_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libqt6sql6-mysql qt6-translations-l10n libgl-dev libsystemd-dev
    mariadb-server mariadb-client libcurl4-openssl-dev libgtest-dev python3-aiosmtpd 7zip
    xvfb libxcb1-dev openssl dpkg-dev systemd faketime python3-jsonschema
    debhelper lintian help2man restic openssh-server openssh-client
    prometheus prometheus-node-exporter)

sentinora_log() { printf '==> %s\n' "$*" >&2; }

# Installs the Debian packages that are missing.
sentinora_install_packages() {
    local missing=() p
    for p in "${SENTINORA_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    ((${#missing[@]} == 0)) && return 0
    sentinora_log "installing ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    if ! "${sudo[@]}" apt-get install -y -q "${missing[@]}"; then
        "${sudo[@]}" apt-get update -q
        "${sudo[@]}" apt-get install -y -q "${missing[@]}"
    fi
}

# Installs what debian/control's Build-Depends name in the checkout $1 and
# is missing (dpkg-checkbuilddeps says what). Of alternatives the first is
# taken, and version limits are dropped: the release's own versions are the
# ones the package is built with.
sentinora_install_build_deps() {
    local unmet
    unmet=$(cd "$1" && dpkg-checkbuilddeps 2>&1 >/dev/null | sed -n 's/.*Unmet build dependencies: //p') || true
    [ -n "$unmet" ] || return 0
    local saved=("${SENTINORA_PACKAGES[@]}")
    read -r -a SENTINORA_PACKAGES <<<"$(sed -e 's/([^)]*)//g' -e 's/ *| *[^ ]*//g' <<<"$unmet")"
    sentinora_install_packages
    SENTINORA_PACKAGES=("${saved[@]}")
}

# Configures and builds into $1 (default: build/ of the checkout) the targets
# named after it, or everything when none is named.
sentinora_build() {
    local dir=${1:-$SENTINORA_TOP/build} targets=()
    (($#)) && shift
    (($#)) && targets=(--target "$@")
    sentinora_log "building in $dir${*:+ ($*)}"
    cmake -S "$SENTINORA_TOP" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${SENTINORA_BUILD_TYPE:-RelWithDebInfo}" \
        ${SENTINORA_CMAKE_ARGS:-} >/dev/null
    cmake --build "$dir" "${targets[@]}" -- -j"$(nproc)"
}

sentinora_free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Starts a private MariaDB server whose files live in folder $1 and whose root
# password is $2. A folder that holds a data directory already is reused.
# Further server options may come in SENTINORA_DB_OPTIONS (space-separated).
# Sets SENTINORA_DB_SOCKET, SENTINORA_DB_PORT, SENTINORA_DB_PID.
sentinora_db_start() {
    local dir password=$2 fresh=0
    mkdir -p "$1"
    dir=$(cd "$1" && pwd) # the server resolves relative paths against its own base folder
    if [ ! -d "$dir/data/mysql" ]; then
        fresh=1
        mariadb-install-db --no-defaults --datadir="$dir/data" --user=root \
            --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 ||
            { cat "$dir/install.log" >&2; return 1; }
    fi
    SENTINORA_DB_SOCKET=$dir/mysqld.sock
    SENTINORA_DB_PORT=$(sentinora_free_port)
    # Its own folder for temporary tables: other programs' clean-ups of /tmp
    # must not pull a temporary table from under a running statement.
    mkdir -p "$dir/tmp"
    mariadbd --no-defaults --user=root --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$SENTINORA_DB_SOCKET" \
        --pid-file="$dir/mysqld.pid" --port="$SENTINORA_DB_PORT" --bind-address=127.0.0.1 \
        --lower-case-table-names=1 --character-set-server=utf8mb4 --skip-log-bin ${SENTINORA_DB_OPTIONS:-} \
        >"$dir/mysqld.log" 2>&1 &
    SENTINORA_DB_PID=$!
    local i
    for i in $(seq 1 150); do
        # ping answers as soon as the server listens, whatever the password.
        if mariadb-admin --no-defaults --socket="$SENTINORA_DB_SOCKET" -uroot ping >/dev/null 2>&1; then
            break
        fi
        if ! kill -0 "$SENTINORA_DB_PID" 2>/dev/null; then
            cat "$dir/mysqld.log" >&2
            return 1
        fi
        sleep 0.2
    done
    if ((fresh)); then
        mariadb --no-defaults --socket="$SENTINORA_DB_SOCKET" -uroot <<SQL
ALTER USER IF EXISTS 'root'@'localhost' IDENTIFIED BY '$password';
ALTER USER IF EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '$password';
ALTER USER IF EXISTS 'root'@'::1' IDENTIFIED BY '$password';
SQL
    fi
    export SENTINORA_DB_SOCKET SENTINORA_DB_PORT SENTINORA_DB_PID
    sentinora_log "MariaDB running (pid $SENTINORA_DB_PID, socket $SENTINORA_DB_SOCKET, port $SENTINORA_DB_PORT)"
}

# Stops the server started by sentinora_db_start, by its PID.
sentinora_db_stop() {
    local pid=${SENTINORA_DB_PID:-}
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    local i
    for i in $(seq 1 150); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.2
    done
    kill -KILL "$pid" 2>/dev/null || true
}

# Runs the mariadb client as root on the private server. The password goes
# through the environment, not the command line that every user can list.
sentinora_sql() {
    MYSQL_PWD=$SENTINORA_DB_PASSWORD mariadb --no-defaults --socket="$SENTINORA_DB_SOCKET" -uroot "$@"
}

sentinora_random_password() {
    head -c 18 /dev/urandom | base64 | tr -d '/+=' | head -c 20
}

# Creates the sample shop database "varejola" of the demo and the soak on the
# running private server: the shop's tables and a year of generated movements.
# $1: the build folder that holds bench/sentinora-shopgen.
sentinora_sample_shop() {
    sentinora_sql -e "DROP DATABASE IF EXISTS varejola; CREATE DATABASE varejola"
    sentinora_sql varejola <"$SENTINORA_TOP/tests/fixtures/shop_schema.sql"
    "$1/bench/sentinora-shopgen" --products 300 --movements 40 --branches 3 --days 365 \
        --seed 7 --mails 6 | sentinora_sql varejola
}

# Writes the settings file $1 for the running private server from the shipped
# defaults: root folder $2, shutdown command $3 (always a harmless one here).
sentinora_sample_settings() {
    (umask 077 && sed -e "s|^Socket=.*|Socket=$SENTINORA_DB_SOCKET|" \
        -e "s|^Senha=$|Senha=$SENTINORA_DB_PASSWORD|" \
        -e "s|^Raiz=.*|Raiz=$2|" \
        -e "s|^Desligar=.*|Desligar=$3|" \
        "$SENTINORA_TOP/config/sentinora.ini.default" >"$1")
}
