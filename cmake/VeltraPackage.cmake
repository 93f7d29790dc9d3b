# A Debian package of the recorder, made with CPack:
#
#   cmake --build build --target VeltraRecorder && (cd build && cpack)
#
# leaves build/packages/veltra-recorder_<version>_<arch>.deb, for amd64 from a
# native build and for arm64 from the cross build (scripts/package.sh makes
# both). The package holds what `cmake --install` puts in place (component
# "recorder": program, menu entry, icon, manual page, user service, licences)
# under /usr, plus what Debian asks of a package besides (component "debian":
# copyright, changelog).
# Its Depends come from the libraries the program links (dpkg-shlibdeps) and
# the ones JUCE opens at run time (listed below).

set(VELTRA_PACKAGE_MAINTAINER "Veltra Recorder developers <veltra-recorder@example.com>"
    CACHE STRING "Maintainer named in the Debian package")

# The Debian architecture of what is built: amd64 natively, arm64 when
# cross-building with cmake/toolchain-arm64.cmake.
find_program(VELTRA_DPKG_ARCHITECTURE dpkg-architecture)
if(VELTRA_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
    execute_process(
        COMMAND ${VELTRA_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
        OUTPUT_VARIABLE VELTRA_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET)
endif()
if(NOT VELTRA_DEB_ARCH)
    find_program(VELTRA_DPKG dpkg)
    if(VELTRA_DPKG)
        execute_process(COMMAND ${VELTRA_DPKG} --print-architecture
                        OUTPUT_VARIABLE VELTRA_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
endif()

# ---- what Debian asks of a package, besides the recorder's own files

set(VELTRA_PACKAGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/debian-files)
set(VELTRA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${VELTRA_INSTALL_NAME})
# Dates honour SOURCE_DATE_EPOCH, for reproducible packages.
string(TIMESTAMP VELTRA_PACKAGE_YEAR "%Y" UTC)
string(TIMESTAMP VELTRA_PACKAGE_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)

# The copyright file, in Debian's machine-readable format. JUCE and the font
# are compiled into the program, so they are named too.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/resources/Vera-LICENSE.txt VELTRA_VERA_LICENSE)
string(REGEX REPLACE "\n+$" "" VELTRA_VERA_LICENSE "${VELTRA_VERA_LICENSE}")
string(REGEX REPLACE "\n\n" "\n.\n" VELTRA_VERA_LICENSE "${VELTRA_VERA_LICENSE}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" VELTRA_VERA_LICENSE "${VELTRA_VERA_LICENSE}")
veltra_write_file(${VELTRA_PACKAGE_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Veltra Recorder
Source: ${VELTRA_WEBSITE_URL}

Files: *
Copyright: ${VELTRA_PACKAGE_YEAR} Orlenzia
 2022 Raw Material Software Limited (JUCE, compiled into the program)
License: GPL-3

Files: resources/Vera.ttf
Copyright: 2003 Bitstream, Inc.
License: Bitstream-Vera
 ${VELTRA_VERA_LICENSE}

License: GPL-3
 This program is free software: you can redistribute it and/or modify
 it under the terms of the GNU General Public License as published by
 the Free Software Foundation, version 3 of the License.
 .
 This program is distributed in the hope that it will be useful,
 but WITHOUT ANY WARRANTY; without even the implied warranty of
 MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the
 GNU General Public License for more details.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 can be found in /usr/share/common-licenses/GPL-3.
")

# The changelog, compressed as Debian wants it (gzip -n: no time stamp, so
# the same sources give the same package). The manual page is installed with
# the program (cmake/VeltraInstall.cmake).
veltra_write_file(${VELTRA_PACKAGE_DIR}/changelog
"veltra-recorder (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${VELTRA_PACKAGE_MAINTAINER}  ${VELTRA_PACKAGE_DATE}
")

set(VELTRA_CHANGELOG_GZ ${VELTRA_PACKAGE_DIR}/changelog.gz)
add_custom_command(
    OUTPUT ${VELTRA_CHANGELOG_GZ}
    COMMAND ${VELTRA_GZIP} -9nkf ${VELTRA_PACKAGE_DIR}/changelog
    DEPENDS ${VELTRA_PACKAGE_DIR}/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
add_custom_target(veltra_debian_files ALL DEPENDS ${VELTRA_CHANGELOG_GZ})
add_dependencies(VeltraRecorder veltra_debian_files)

install(FILES ${VELTRA_PACKAGE_DIR}/copyright ${VELTRA_CHANGELOG_GZ}
        DESTINATION ${VELTRA_DOC_DIR}
        COMPONENT debian
        EXCLUDE_FROM_ALL)

# The program in the package is stripped as Debian's tools strip it (with the
# cross toolchain's strip for arm64). `cmake --install` leaves it as built.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${VELTRA_INSTALL_NAME}\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()"
    COMPONENT debian
    EXCLUDE_FROM_ALL)

# ---- the package

# Making a package (or installing) builds nothing: scripts/package.sh builds
# the program first, and so only the program, not every test, is built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VELTRA_INSTALL_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orlenzia")
set(CPACK_PACKAGE_CONTACT "${VELTRA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multichannel audio recorder for small Linux computers")
set(CPACK_PACKAGE_DESCRIPTION
"Veltra Recorder records every ticked input of an ALSA or JACK audio
device into a mono WAV file of its own, 16 or 24 bit, with one level
meter per input. While it records it shows the elapsed time and the
recording time left on the disk, and it keeps the files valid against
power cuts by updating and syncing them once a second.
It is made for Raspberry Pi class boards with a desktop.")
set(CPACK_PACKAGE_FILE_NAME "${VELTRA_INSTALL_NAME}_${PROJECT_VERSION}_${VELTRA_DEB_ARCH}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# Only the recorder's files and Debian's, never the tests' or benchmarks'.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_CURRENT_BINARY_DIR};${PROJECT_NAME};recorder;/"
    "${CMAKE_CURRENT_BINARY_DIR};${PROJECT_NAME};debian;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VELTRA_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELTRA_WEBSITE_URL}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Depends: the libraries the program links, as dpkg-shlibdeps finds them, and
# those JUCE opens with dlopen() at run time, which dpkg-shlibdeps cannot see:
# Xlib and its extensions for the window, libjack for JACK devices.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxrender1, libxrandr2, libxinerama1, libxcursor1, libjack-jackd2-0 | libjack-0.125")
# libxss1 keeps the screen saver off; avahi-daemon lets boards find each
# other. chrony keeps the boards of a group on one clock. pipewire-jack is
# PipeWire's JACK library, through which a desktop that runs PipeWire (as
# Raspberry Pi OS's does) lists its sources under JACK; it is only
# suggested: it depends on the PipeWire daemon, which Debian starts in every
# user's session once installed, and on a board that records from jackd a
# PipeWire that runs when the recorder starts before its JACK server would
# be taken instead of that server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxss1, avahi-daemon")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chrony, pipewire-jack")

# dpkg-shlibdeps looks for the libraries of the package's architecture, also
# when cross-building: CPack reads this file when it runs.
set(VELTRA_CPACK_PROJECT_CONFIG ${CMAKE_CURRENT_BINARY_DIR}/VeltraCPackProject.cmake)
file(WRITE ${VELTRA_CPACK_PROJECT_CONFIG}
"set(ENV{DEB_HOST_ARCH} \"${VELTRA_DEB_ARCH}\")
")
set(CPACK_PROJECT_CONFIG_FILE ${VELTRA_CPACK_PROJECT_CONFIG})

include(CPack)
