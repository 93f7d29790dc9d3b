#!/usr/bin/env bash
# Checks Debian packages of Veltra Recorder as a desktop and apt would see them:
#  - unpacked (dpkg-deb -x), the program, the menu entry, the icon, the manual
#    page and the licences are where a desktop looks for them, the program is
#    built for the package's architecture and the menu entry is valid and
#    points at both;
#  - the user service starts /usr/bin/veltra-recorder by its full path and
#    systemd accepts it;
#  - the control file (dpkg-deb -I) depends on the libraries the program
#    links, as dpkg-shlibdeps computed them, and on those JUCE opens at run
#    time; it suggests PipeWire's JACK library and pulls in no PipeWire;
#  - apt can resolve those dependencies for the package's architecture;
#  - lintian reports no error and no warning.
# Exits non-zero when any check fails.
#
# Usage: scripts/check-package.sh PACKAGE.deb...
set -uo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 PACKAGE.deb..." >&2
    exit 2
fi

name=veltra-recorder
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
regex() { sed 's/[.+]/\\&/g' <<<"$1"; }

# What each architecture's program looks like to file(1).
declare -A MACHINE=([amd64]='x86-64' [arm64]='ARM aarch64')

# Libraries the package must depend on. dpkg-shlibdeps writes a minimum
# version for the ones the program links; the ones JUCE opens with dlopen()
# are named by cmake/VeltraPackage.cmake.
SHLIBDEPS=(libc6 libstdc++6 libasound2 libfreetype6 libpng16-16 zlib1g libavahi-client3)
DLOPENED=(libx11-6 libxext6 libxrandr2 libxinerama1 libxcursor1 libjack-jackd2-0)

# Lintian tags that may be reported, each with its reason. None at present:
# every error and warning fails the check.
declare -A LINTIAN_ALLOWED=()

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for deb in "$@"; do
    echo "== $deb"
    if ! dpkg-deb --info "$deb" >"$work/info" 2>&1; then
        fail "dpkg-deb cannot read $deb"
        continue
    fi
    field() { dpkg-deb --field "$deb" "$1"; }
    arch=$(field Architecture)
    version=$(field Version)
    depends=$(field Depends)

    # ---- the control file
    [ "$(field Package)" = "$name" ] && pass "Package: $name" || fail "Package is '$(field Package)'"
    [ "$(basename "$deb")" = "${name}_${version}_${arch}.deb" ] \
        && pass "file name matches Version $version and Architecture $arch" \
        || fail "file name $(basename "$deb") does not match ${name}_${version}_${arch}.deb"
    sed -n 's/^ Depends: /Depends: /p' "$work/info"
    for lib in "${SHLIBDEPS[@]}"; do
        grep -Eq "(^|, )$(regex "$lib") \(>= [^)]+\)" <<<"$depends" \
            && pass "Depends: $lib (>= ...) computed by dpkg-shlibdeps" \
            || fail "Depends lacks $lib with a computed minimum version"
    done
    grep -Eq "(^|, )avahi-daemon(,|$)" <<<"$(field Recommends)" \
        && pass "Recommends: avahi-daemon (boards find each other)" || fail "Recommends lacks avahi-daemon"
    grep -Eq "(^|, )chrony(,|$)" <<<"$(field Suggests)" \
        && pass "Suggests: chrony (one clock for a group)" || fail "Suggests lacks chrony"
    grep -Eq "(^|, )pipewire-jack(,|$)" <<<"$(field Suggests)" \
        && pass "Suggests: pipewire-jack (PipeWire's sources under JACK)" || fail "Suggests lacks pipewire-jack"
    grep -Eq "pipewire" <<<"$depends, $(field Recommends)" \
        && fail "Depends or Recommends name PipeWire: it would be installed, and started, on boards that record from jackd" \
        || pass "neither Depends nor Recommends pull in PipeWire"
    for lib in "${DLOPENED[@]}"; do
        grep -Eq "(^|, |\| )$(regex "$lib")( |,|$)" <<<"$depends" \
            && pass "Depends: $lib (opened at run time)" \
            || fail "Depends lacks $lib"
    done

    # ---- the files, where a desktop looks for them
    root="$work/$arch"
    rm -rf "$root"
    dpkg-deb -x "$deb" "$root"
    program="$root/usr/bin/$name"
    desktop="$root/usr/share/applications/$name.desktop"
    icon="$root/usr/share/icons/hicolor/256x256/apps/$name.png"
    doc="$root/usr/share/doc/$name"

    if [ -x "$program" ]; then
        description=$(file -b "$program")
        if [[ $description == ELF*"${MACHINE[$arch]:-unknown}"* ]]; then
            pass "/usr/bin/$name is an executable for $arch"
        else
            fail "/usr/bin/$name is not a $arch program: $description"
        fi
        [[ $description == *", stripped"* ]] && pass "/usr/bin/$name is stripped" \
                                             || fail "/usr/bin/$name is not stripped"
    else
        fail "/usr/bin/$name missing or not executable"
    fi

    if [ -f "$desktop" ]; then
        if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
            pass "menu entry /usr/share/applications/$name.desktop is valid"
        else
            fail "menu entry is not valid: $out"
        fi
        exec=$(sed -n 's/^Exec=//p' "$desktop" | cut -d' ' -f1)
        iconName=$(sed -n 's/^Icon=//p' "$desktop")
        [ -x "$root/usr/bin/$exec" ] && pass "menu entry starts /usr/bin/$exec" \
                                     || fail "menu entry's Exec=$exec is not in /usr/bin"
        [ "$iconName" = "$name" ] && pass "menu entry's icon is $iconName" \
                                  || fail "menu entry's Icon=$iconName, not $name"
    else
        fail "menu entry /usr/share/applications/$name.desktop missing"
    fi

    if [ -f "$icon" ]; then
        size=$(identify -format '%wx%h %m' "$icon" 2>/dev/null)
        [ "$size" = "256x256 PNG" ] && pass "icon is a 256x256 PNG in hicolor/256x256/apps" \
                                    || fail "icon is '$size', not a 256x256 PNG"
    else
        fail "icon /usr/share/icons/hicolor/256x256/apps/$name.png missing"
    fi

    if [ -f "$doc/copyright" ]; then
        for licence in GPL-3 Bitstream-Vera; do
            grep -q "^License: $licence" "$doc/copyright" \
                && pass "copyright names the licence $licence" \
                || fail "copyright does not name $licence"
        done
    else
        fail "/usr/share/doc/$name/copyright missing"
    fi
    for f in "$doc/LICENSE" "$doc/Vera-LICENSE.txt" "$doc/changelog.gz" \
             "$root/usr/share/man/man1/$name.1.gz"; do
        [ -s "$f" ] && pass "${f#"$root"} present" || fail "${f#"$root"} missing"
    done

    # ---- the user service: it starts /usr/bin/veltra-recorder by its full
    # path (a user's systemd finds a bare name only in /usr/local/bin and
    # /usr/bin), and `systemd-analyze --user verify` accepts it with its
    # manual page. Verify looks for the program, which is not installed here:
    # a copy of the unit names the unpacked one instead.
    unit="$root/usr/share/systemd/user/$name.service"
    if [ -f "$unit" ]; then
        execStart=$(sed -n 's/^ExecStart=//p' "$unit")
        [ "$execStart" = "/usr/bin/$name --headless \$VELTRA_RECORDER_OPTIONS" ] \
            && pass "user service starts /usr/bin/$name --headless" \
            || fail "user service's ExecStart is '$execStart', not /usr/bin/$name --headless \$VELTRA_RECORDER_OPTIONS"
        [ -x "$root/usr/bin/$name" ] && pass "user service's program is in the package" \
                                     || fail "user service's program /usr/bin/$name is not in the package"
        mkdir -p "$work/unit-$arch" "$work/runtime" && chmod 700 "$work/runtime"
        sed "s|^ExecStart=/usr/bin/$name |ExecStart=$root/usr/bin/$name |" "$unit" >"$work/unit-$arch/$name.service"
        if out=$(XDG_RUNTIME_DIR="$work/runtime" MANPATH="$root/usr/share/man" \
                 systemd-analyze --user verify "$work/unit-$arch/$name.service" 2>&1) && [ -z "$out" ]; then
            pass "systemd-analyze --user verify accepts /usr/share/systemd/user/$name.service and its manual page"
        else
            fail "systemd-analyze --user verify: $out"
        fi
    else
        fail "user service /usr/share/systemd/user/$name.service missing"
    fi

    # ---- apt can resolve the dependencies for this architecture
    if out=$(apt-get install --simulate --no-install-recommends "$(realpath "$deb")" 2>&1); then
        pass "apt resolves the dependencies ($(grep -c '^Inst ' <<<"$out") packages to install here)"
    else
        fail "apt cannot resolve the dependencies:"; tail -n 5 <<<"$out"
    fi

    # ---- lintian: informational tags are shown, errors and warnings fail
    lintian --display-info "$deb" >"$work/lintian" 2>/dev/null
    grep -v '^N:' "$work/lintian" | sed 's/^/  lintian: /'
    bad=0
    while read -r level _ tag _; do
        case $level in E:|W:) ;; *) continue ;; esac
        [ -n "${LINTIAN_ALLOWED[$tag]:-}" ] && continue
        bad=$((bad + 1))
    done <"$work/lintian"
    [ $bad -eq 0 ] && pass "lintian: no errors or warnings" \
                   || fail "lintian: $bad errors or warnings"
done

if [ $failures -gt 0 ]; then
    echo "package checks: $failures failed"
    exit 1
fi
echo "package checks: all passed"
