# Shared by the project's scripts: where things are, and installing the
# Debian packages the build needs when they are missing.

VARNEL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
VARNEL_JOBS=$(nproc 2>/dev/null || echo 2)

# Packages of the 64-bit build, and those the 32-bit build adds.
VARNEL_PACKAGES_64="cmake make g++ binutils libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev python3-pytest python3-pyvisa-py python3-serial rpcsvc-proto libtirpc-dev python3-matplotlib"
VARNEL_PACKAGES_32="g++-multilib libgtest-dev:i386 libgmock-dev:i386 libpugixml-dev:i386"
# Packages that building and checking the install trees and the Debian
# packages add: dpkg-shlibdeps (Depends), pkg-config, the tools that build
# the Python package's wheels offline, venv to try the standalone wheel in,
# lintian, and file (which files are ELF).
VARNEL_PACKAGES_INSTALL="dpkg-dev pkgconf python3-setuptools python3-pip python3-wheel python3-venv lintian file"

# Packages of the Windows builds: the mingw-w64 cross compilers (POSIX thread
# model), wine for 64-bit and 32-bit programs, GoogleTest's sources, dlltool
# for the MSVC import library, and dpkg-dev for unpacking pugixml's Debian
# source package.
VARNEL_PACKAGES_WIN="cmake make g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 wine wine64 wine32:i386 googletest llvm-14 dpkg-dev python3-pytest"

# The configure options of each build tree that scripts share: scripts/test
# builds and tests them, scripts/package and scripts/check-install reuse them.
# Sets the array VARNEL_TREE_ARGS.
varnel_tree_args() {
    case "$1" in
        64) VARNEL_TREE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
        32) VARNEL_TREE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_BUILD_BENCH=OFF
                -DCMAKE_TOOLCHAIN_FILE="$VARNEL_ROOT/cmake/toolchain-i686.cmake")
            varnel_i386_runner
            if [ -n "$VARNEL_I386_EMULATOR" ]; then
                VARNEL_TREE_ARGS+=(-DCMAKE_CROSSCOMPILING_EMULATOR="$VARNEL_I386_EMULATOR")
            fi ;;
        asan) VARNEL_TREE_ARGS=(-DCMAKE_BUILD_TYPE=Debug -DVARNEL_SANITIZE=ON -DVARNEL_BUILD_BENCH=OFF) ;;
        win64|win32)
            local arch=x86_64
            [ "$1" = win32 ] && arch=i686
            varnel_pugixml_sources
            varnel_wine_prefix
            VARNEL_TREE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                -DCMAKE_TOOLCHAIN_FILE="$VARNEL_ROOT/cmake/toolchain-mingw-$arch.cmake"
                -DVARNEL_PUGIXML_SOURCE_DIR="$VARNEL_PUGIXML_SOURCE_DIR"
                "-DCMAKE_CROSSCOMPILING_EMULATOR=env;WINEPREFIX=$VARNEL_WINEPREFIX;WINEDEBUG=-all;wine")
            if [ -n "${VARNEL_NATIVE_EMULATOR:-}" ]; then
                VARNEL_TREE_ARGS+=(-DVARNEL_NATIVE_EMULATOR="$VARNEL_NATIVE_EMULATOR")
            fi ;;
        tsan) VARNEL_TREE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_TSAN=ON -DVARNEL_BUILD_BENCH=OFF) ;;
        *) echo "unknown build tree: $1" >&2; return 2 ;;
    esac
}

# Configures and builds the tree $1 under $2 (the build root).
varnel_build_tree() {
    varnel_tree_args "$1"
    cmake -S "$VARNEL_ROOT" -B "$2/$1" "${VARNEL_TREE_ARGS[@]}"
    cmake --build "$2/$1" -j "$VARNEL_JOBS"
}

# Some machines (virtual machines without 32-bit compatibility mode) cannot
# run i386 programs; there they run under qemu-i386, which this installs.
# Sets VARNEL_I386_EMULATOR: empty when i386 programs run natively.
varnel_i386_runner() {
    [ -n "${VARNEL_I386_CHECKED:-}" ] && return 0
    VARNEL_I386_CHECKED=1
    VARNEL_I386_EMULATOR=""
    local probe
    probe=$(mktemp -d)
    echo 'int main(void) { return 0; }' >"$probe/probe.c"
    if gcc -m32 "$probe/probe.c" -o "$probe/probe" 2>/dev/null && ! "$probe/probe" 2>/dev/null; then
        varnel_ensure_packages qemu-user
        VARNEL_I386_EMULATOR=$(command -v qemu-i386)
        echo "this machine cannot run i386 programs: they run under $VARNEL_I386_EMULATOR"
    fi
    rm -rf "$probe"
}

varnel_missing_packages() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    echo "${missing[*]}"
}

# Installs the named packages when some are missing and we run as root;
# otherwise names what is missing and fails.
varnel_ensure_packages() {
    local missing
    missing=$(varnel_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" != 0 ]; then
        echo "missing Debian packages: $missing (run this script as root to install them)" >&2
        return 1
    fi
    case " $missing " in
        *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
    esac
    echo "installing: $missing"
    apt-get update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
}

# The sources of pugixml for the Windows builds, of the release the Linux
# builds use (libpugixml-dev), from Debian's source package: unpacked once
# under build/_sources. Adds deb-src to the machine's Debian entry when it
# has none. Sets VARNEL_PUGIXML_SOURCE_DIR.
varnel_pugixml_sources() {
    local version upstream dir=${VARNEL_BUILD_ROOT:-$VARNEL_ROOT/build}/_sources
    version=$(dpkg-query -W -f='${Version}\n' libpugixml-dev 2>/dev/null | head -n 1)
    [ -n "$version" ] || { echo "libpugixml-dev is not installed" >&2; return 1; }
    upstream=${version%%-*}
    VARNEL_PUGIXML_SOURCE_DIR=$dir/pugixml-$upstream
    [ -f "$VARNEL_PUGIXML_SOURCE_DIR/src/pugixml.cpp" ] && return 0
    if ! apt-get source --print-uris "pugixml=$version" >/dev/null 2>&1; then
        if [ "$(id -u)" != 0 ]; then
            echo "pugixml's Debian source package is needed: add deb-src to the apt sources (or run as root)" >&2
            return 1
        fi
        local sources=/etc/apt/sources.list.d/debian.sources
        if [ -f "$sources" ]; then
            sed -i '0,/^Types: deb$/s//Types: deb deb-src/' "$sources"
        else
            sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/varnel-deb-src.list
        fi
        apt-get update -q
    fi
    mkdir -p "$dir"
    (cd "$dir" && apt-get source -q "pugixml=$version")
}

# One wine prefix for the Windows tests (64-bit, which runs 32-bit programs
# too), created once. Sets VARNEL_WINEPREFIX.
varnel_wine_prefix() {
    VARNEL_WINEPREFIX=${VARNEL_BUILD_ROOT:-$VARNEL_ROOT/build}/wine
    [ -f "$VARNEL_WINEPREFIX/system.reg" ] && return 0
    echo "creating the wine prefix $VARNEL_WINEPREFIX"
    WINEPREFIX=$VARNEL_WINEPREFIX WINEDEBUG=-all wineboot -i >/dev/null 2>&1
    WINEPREFIX=$VARNEL_WINEPREFIX wineserver -w
}
