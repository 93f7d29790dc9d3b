# `cmake --install build` puts the recorder where an XDG desktop finds it:
#
#   bin/veltra-recorder                                  the program
#   share/applications/veltra-recorder.desktop           its menu entry
#   share/icons/hicolor/256x256/apps/veltra-recorder.png its icon
#   share/doc/veltra-recorder/                           the licences
#   share/man/man1/veltra-recorder.1.gz                  its manual page
#   share/systemd/user/veltra-recorder.service           the recorder with no window, as a user service
#       (systemd reads user units there under /usr, /usr/local and ~/.local)
#
# relative to CMAKE_INSTALL_PREFIX (/usr/local by default; --prefix ~/.local
# installs for one user without root). CMake lists every installed file in
# build/install_manifest.txt, so `xargs rm < build/install_manifest.txt` undoes it.
# Everything belongs to the component "recorder"; the Debian package
# (cmake/VeltraPackage.cmake) holds the same files under /usr.

include(GNUInstallDirs)

set(VELTRA_INSTALL_NAME veltra-recorder)

# Writes a file only when its text changes, so a new configure run does not
# make its users again.
function(veltra_write_file path text)
    file(WRITE ${path}.new "${text}")
    configure_file(${path}.new ${path} COPYONLY)
    file(REMOVE ${path}.new)
endfunction()

# The icon: our icon art (250 x 250) centred on a transparent 256 x 256 square,
# the size of the icon theme's 256x256 folder. Made at build time with ImageMagick.
find_program(VELTRA_IMAGEMAGICK_CONVERT NAMES convert)
if(NOT VELTRA_IMAGEMAGICK_CONVERT)
    message(FATAL_ERROR "ImageMagick's convert is needed to make the program icon (scripts/install-deps.sh installs it)")
endif()

set(VELTRA_ICON_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/resources/ico_new.png)
set(VELTRA_ICON ${CMAKE_CURRENT_BINARY_DIR}/icons/${VELTRA_INSTALL_NAME}.png)

add_custom_command(
    OUTPUT ${VELTRA_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons
    COMMAND ${VELTRA_IMAGEMAGICK_CONVERT} ${VELTRA_ICON_SOURCE}
            -background none -gravity center -extent 256x256 -strip
            PNG32:${VELTRA_ICON}
    DEPENDS ${VELTRA_ICON_SOURCE}
    COMMENT "Making the 256x256 program icon"
    VERBATIM)
add_custom_target(veltra_icon ALL DEPENDS ${VELTRA_ICON})
# Building the program makes the icon too, so an install never misses it.
add_dependencies(VeltraRecorder veltra_icon)

# The menu entry.
set(VELTRA_DESKTOP_FILE ${CMAKE_CURRENT_BINARY_DIR}/${VELTRA_INSTALL_NAME}.desktop)
file(WRITE ${VELTRA_DESKTOP_FILE}
"[Desktop Entry]
Type=Application
Version=1.0
Name=Veltra Recorder
GenericName=Multichannel Audio Recorder
Comment=Record every input of an audio device to its own WAV file
Exec=${VELTRA_INSTALL_NAME}
Icon=${VELTRA_INSTALL_NAME}
Terminal=false
Categories=AudioVideo;Audio;Recorder;
Keywords=record;recorder;multitrack;multichannel;wav;jack;alsa;
StartupWMClass=Veltra Recorder
")

install(PROGRAMS $<TARGET_FILE:VeltraRecorder>
        DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME ${VELTRA_INSTALL_NAME}
        COMPONENT recorder)

install(FILES ${VELTRA_DESKTOP_FILE}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT recorder)

# The user service: the recorder with no window, started at login (or at
# boot with `loginctl enable-linger`), restarted when it fails. Options go in
# VELTRA_RECORDER_OPTIONS (`systemctl --user edit veltra-recorder`). Exit
# codes 2 (an unknown option) and 3 (another copy runs) are not failures a
# restart mends. The program is named by its full path, as installed: a
# user's systemd looks for a bare name only in /usr/local/bin and /usr/bin,
# never in ~/.local/bin. That path is known only when installing (the
# prefix may be given to `cmake --install`, and CPack installs under /usr),
# so the unit is made then from this text, with @VELTRA_UNIT_PROGRAM@.
set(VELTRA_USER_UNIT_TEXT ${CMAKE_CURRENT_BINARY_DIR}/${VELTRA_INSTALL_NAME}.service.in)
veltra_write_file(${VELTRA_USER_UNIT_TEXT}
"[Unit]
Description=Veltra Recorder with no window (its page, OSC, and what happens in the journal)
Documentation=man:${VELTRA_INSTALL_NAME}(1)
After=sound.target

[Service]
Type=simple
Environment=VELTRA_RECORDER_OPTIONS=
ExecStart=@VELTRA_UNIT_PROGRAM@ --headless $VELTRA_RECORDER_OPTIONS
Restart=on-failure
RestartSec=5
RestartPreventExitStatus=2 3
TimeoutStopSec=90

[Install]
WantedBy=default.target
")

# At install time: the program's full path under the prefix of this install
# (without DESTDIR, which only stages the files; quoted when it holds a
# space, % doubled as systemd wants it), the unit made in a folder of that
# prefix's own in the build tree, then installed (file(INSTALL) adds DESTDIR,
# says what it installs and lists it in the manifest) and the folder removed.
install(CODE "
    set(VELTRA_UNIT_TEXT \"${VELTRA_USER_UNIT_TEXT}\")
    set(VELTRA_UNIT_STAGE \"${CMAKE_CURRENT_BINARY_DIR}/user-units\")
    set(VELTRA_UNIT_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(VELTRA_UNIT_DIR \"${CMAKE_INSTALL_DATADIR}/systemd/user\")
    set(VELTRA_UNIT_NAME \"${VELTRA_INSTALL_NAME}\")"
    COMPONENT recorder)
install(CODE [[
    foreach(dir VELTRA_UNIT_BINDIR VELTRA_UNIT_DIR)
        if(NOT IS_ABSOLUTE "${${dir}}")
            set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
        endif()
    endforeach()
    string(REPLACE "%" "%%" VELTRA_UNIT_PROGRAM "${VELTRA_UNIT_BINDIR}/${VELTRA_UNIT_NAME}")
    if(VELTRA_UNIT_PROGRAM MATCHES "[ \t]")
        set(VELTRA_UNIT_PROGRAM "\"${VELTRA_UNIT_PROGRAM}\"")
    endif()
    string(MD5 stage "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    set(unit "${VELTRA_UNIT_STAGE}/${stage}/${VELTRA_UNIT_NAME}.service")
    configure_file("${VELTRA_UNIT_TEXT}" "${unit}" @ONLY)
    file(INSTALL DESTINATION "${VELTRA_UNIT_DIR}" TYPE FILE FILES "${unit}")
    file(REMOVE_RECURSE "${VELTRA_UNIT_STAGE}/${stage}")
    ]]
    COMPONENT recorder)

# The manual page, compressed as Debian wants it (gzip -n: no time stamp, so
# the same sources give the same package).
set(VELTRA_MANPAGE ${CMAKE_CURRENT_BINARY_DIR}/man/${VELTRA_INSTALL_NAME}.1)
veltra_write_file(${VELTRA_MANPAGE}
".TH VELTRA-RECORDER 1 \"\" \"Veltra Recorder ${PROJECT_VERSION}\" \"User Commands\"
.SH NAME
veltra-recorder \\- record every input of an audio device to its own WAV file
.SH SYNOPSIS
.B veltra-recorder
.RB [ --headless ]
.RB [ --record ]
.SH DESCRIPTION
.B veltra-recorder
opens a window that lists the ALSA and JACK input devices, shows one level
meter per input and records each ticked input into a mono WAV file of its
own (16 or 24 bit, at the device's sample rate).
While it records, every file's header is brought up to date and the file is
synced to disk once a second, so a power cut costs at most the last two
seconds.
.SH OPTIONS
.TP
.B --headless
run with no window and no X server: the page for phones and OSC control
the recorder, and what happens is written to standard error, one line each.
The saved device is waited for, and opened again when it comes back.
SIGTERM and SIGINT end a take cleanly.
.TP
.B --record
start a take at once with the saved settings (with
.BR --headless :
as soon as the saved device is there); files that exist are never
replaced: the take goes into a new sub-folder.
.SH FILES
.TP
.I ~/Documents/Orlenzia/Veltra Recorder/<prefix>/
the recordings, one file per input, e.g. Track01.wav
.TP
.I ~/.config/Orlenzia/Veltra Recorder/Settings.xml
the settings saved with \"Save global settings\"
.TP
.I /usr/share/systemd/user/veltra-recorder.service
runs
.B veltra-recorder --headless
as a user service:
.B systemctl --user enable --now veltra-recorder
.SH NOTES
ALSA devices need the user in the group
.BR audio .
JACK devices are listed while a JACK server runs.
")

find_program(VELTRA_GZIP gzip REQUIRED)
set(VELTRA_MANPAGE_GZ ${VELTRA_MANPAGE}.gz)
add_custom_command(
    OUTPUT ${VELTRA_MANPAGE_GZ}
    COMMAND ${VELTRA_GZIP} -9nkf ${VELTRA_MANPAGE}
    DEPENDS ${VELTRA_MANPAGE}
    COMMENT "Compressing the manual page"
    VERBATIM)
add_custom_target(veltra_manpage ALL DEPENDS ${VELTRA_MANPAGE_GZ})
add_dependencies(VeltraRecorder veltra_manpage)

install(FILES ${VELTRA_MANPAGE_GZ}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT recorder)

install(FILES ${VELTRA_ICON}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        COMPONENT recorder)

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
              ${CMAKE_CURRENT_SOURCE_DIR}/resources/Vera-LICENSE.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VELTRA_INSTALL_NAME}
        COMPONENT recorder)
