# JUCE is compiled once, into the static library veltra_juce, which the app,
# the tests and the benchmarks all link.

set(VELTRA_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_audio_basics juce_audio_devices juce_audio_formats)

add_library(veltra_juce STATIC)
set_target_properties(veltra_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

foreach(module IN LISTS VELTRA_JUCE_MODULES)
    target_link_libraries(veltra_juce PRIVATE juce::${module})
endforeach()

# JUCE options, all in one place. The program runs no modal loop; the
# option stays on for the tests, which pump the message loop with
# MessageManager::runDispatchLoopUntil.
target_compile_definitions(veltra_juce PUBLIC
    JUCE_STANDALONE_APPLICATION=1
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# The recorder's JACK client carries the program's name in a patchbay.
target_compile_definitions(veltra_juce PRIVATE "JUCE_JACK_CLIENT_NAME=\"Veltra Recorder\"")

if(NOT VELTRA_SANITIZE_JUCE STREQUAL VELTRA_SANITIZE)
    target_compile_options(veltra_juce PRIVATE -fno-sanitize=all
        $<$<BOOL:${VELTRA_SANITIZE_JUCE}>:-fsanitize=${VELTRA_SANITIZE_JUCE}>)
endif()

# Line tables are enough for backtraces through JUCE's code, and compile its
# modules about a quarter faster than full debug information.
target_compile_options(veltra_juce PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)

# Users of veltra_juce see the module headers and the same definitions,
# without compiling the module sources again.
target_include_directories(veltra_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:veltra_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(veltra_juce INTERFACE
    $<TARGET_PROPERTY:veltra_juce,COMPILE_DEFINITIONS>)
target_link_libraries(veltra_juce PUBLIC
    juce::juce_recommended_config_flags
    PkgConfig::VELTRA_SYSLIBS)

# Our own code: warnings on (JUCE's sources keep their own settings), and
# compiled in unity batches: every file of ours includes JUCE's module headers,
# and parsing them is most of what compiling one file costs, so a target's
# files are compiled a few at a time as one.
function(veltra_own_target target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
        -Wno-unused-parameter
        # In a batch, each .cpp is an included file, where GCC takes a test
        # fixture in an anonymous namespace for one in a header.
        -Wno-subobject-linkage
        # __FILE__ (in every test assertion) names a file from the source
        # folder, so that another clone compiles to the same and ccache finds it.
        "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# juce_add_binary_data rebuilds its sources only when the list of files
# changes; this makes an edit of any listed file rebuild them too.
function(veltra_add_binary_data target)
    cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
    juce_add_binary_data(${target} ${ARGN})
    set(sources)
    foreach(source IN LISTS ARG_SOURCES)
        get_filename_component(source "${source}" ABSOLUTE)
        list(APPEND sources "${source}")
    endforeach()
    add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode/BinaryData1.cpp"
        APPEND DEPENDS ${sources})
endfunction()
