# `cmake --install build` puts the recorder where an XDG desktop finds it:
#
#   bin/veltra-recorder                                  the program
#   share/applications/veltra-recorder.desktop           its menu entry
#   share/icons/hicolor/256x256/apps/veltra-recorder.png its icon
#   share/doc/veltra-recorder/                           the licences
#   share/systemd/user/veltra-recorder.service           the recorder with no window, as a user service
#       (systemd reads user units there under /usr, /usr/local and ~/.local)
#
# relative to CMAKE_INSTALL_PREFIX (/usr/local by default; --prefix ~/.local
# installs for one user without root). CMake lists every installed file in
# build/install_manifest.txt, so `xargs rm < build/install_manifest.txt` undoes it.
# Everything belongs to the component "recorder".

include(GNUInstallDirs)

set(VELTRA_INSTALL_NAME veltra-recorder)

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
# restart mends. The program is named without its folder: systemd looks for
# it in /usr/local/bin and /usr/bin, wherever it was installed.
set(VELTRA_USER_UNIT ${CMAKE_CURRENT_BINARY_DIR}/${VELTRA_INSTALL_NAME}.service)
file(WRITE ${VELTRA_USER_UNIT}
"[Unit]
Description=Veltra Recorder with no window (its page, OSC, and what happens in the journal)
Documentation=man:${VELTRA_INSTALL_NAME}(1)
After=sound.target

[Service]
Type=simple
Environment=VELTRA_RECORDER_OPTIONS=
ExecStart=${VELTRA_INSTALL_NAME} --headless $VELTRA_RECORDER_OPTIONS
Restart=on-failure
RestartSec=5
RestartPreventExitStatus=2 3
TimeoutStopSec=90

[Install]
WantedBy=default.target
")

install(FILES ${VELTRA_USER_UNIT}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/systemd/user
        COMPONENT recorder)

install(FILES ${VELTRA_ICON}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        COMPONENT recorder)

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
              ${CMAKE_CURRENT_SOURCE_DIR}/resources/Vera-LICENSE.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VELTRA_INSTALL_NAME}
        COMPONENT recorder)
