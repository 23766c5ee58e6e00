# The plug-in: JUCE modules compiled once into the shared-code library
# `Tarnwick`, wrapped as VST3, VST2, LV2 and Standalone. Everything else that
# needs JUCE (renderer, tests, benchmarks) links the same library through
# tarnwick_juce_consumer.

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
# Debian builds JUCE's audio formats against the system codecs, but its CMake
# config does not link them.
pkg_check_modules(TARNWICK_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

# The framework's VST2 wrapper includes pluginterfaces/vst2.x/*.h; our bridge
# folder maps those onto Debian's free FST header.
juce_set_vst2_sdk_path(${PROJECT_SOURCE_DIR}/cmake/vst2-shim)

set(TARNWICK_LV2_URI "https://tarnwick.example/plugins/tarnwick")

juce_add_plugin(Tarnwick
    PRODUCT_NAME "Tarnwick"
    COMPANY_NAME "ko.Vale"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    VERSION 1.0.0
    PLUGIN_MANUFACTURER_CODE Manu
    PLUGIN_CODE Zxdz
    FORMATS VST3 VST LV2 Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx Distortion
    VST2_CATEGORY kPlugCategEffect
    LV2URI ${TARNWICK_LV2_URI}
    COPY_PLUGIN_AFTER_BUILD FALSE)

set_target_properties(Tarnwick_VST PROPERTIES PREFIX "")

# The Standalone offers the JACK back end (loaded at run time, so it starts
# without a JACK library or server) beside ALSA; only the audio devices
# module's source needs the switch. Its application is our own
# (source/standalone) so that its input starts unmuted.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp
                            PROPERTIES COMPILE_DEFINITIONS JUCE_JACK=1)
target_sources(Tarnwick_Standalone PRIVATE ${PROJECT_SOURCE_DIR}/source/standalone/TarnwickStandaloneApp.cpp)
set_source_files_properties(${PROJECT_SOURCE_DIR}/source/standalone/TarnwickStandaloneApp.cpp
                            PROPERTIES COMPILE_OPTIONS "${TARNWICK_WARNINGS}")
target_compile_definitions(Tarnwick_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

# The framework's MP3 decoder, for the renderer's input files. Only the
# module's own source and the programs that name the format need the switch
# (it declares one class), so nothing else is rebuilt for it.
set(TARNWICK_WITH_MP3 JUCE_USE_MP3AUDIOFORMAT=1)
set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp
                            PROPERTIES COMPILE_DEFINITIONS ${TARNWICK_WITH_MP3})

# The exporter writes the discrete parameters' scale points normalised while
# their ranges are in plain units; after its own post-build step has written
# dsp.ttl, tools/lv2 rewrites the scale points in plain units (the tool is
# defined with the other tools).
add_dependencies(Tarnwick_LV2 tarnwick-lv2-scale-points)
add_custom_command(TARGET Tarnwick_LV2 POST_BUILD
                   COMMAND tarnwick-lv2-scale-points "$<TARGET_FILE_DIR:Tarnwick_LV2>/dsp.ttl"
                   VERBATIM)

file(GLOB TARNWICK_CORE_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/source/core/*.cpp
     ${PROJECT_SOURCE_DIR}/source/editor/*.cpp)
target_sources(Tarnwick PRIVATE ${TARNWICK_CORE_SOURCES})
set_source_files_properties(${TARNWICK_CORE_SOURCES} PROPERTIES COMPILE_OPTIONS "${TARNWICK_WARNINGS}")
target_include_directories(Tarnwick PUBLIC ${PROJECT_SOURCE_DIR}/source)

target_compile_definitions(Tarnwick
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        # Debian's settings header defines the LV2 URI as the plug-in name
        # before the generated LV2 defines are read.
        JucePlugin_LV2URI="${TARNWICK_LV2_URI}")

target_link_libraries(Tarnwick
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        tarnwick_models
        tarnwick_oversampling
        tarnwick_cabinet
        tarnwick_gate
        tarnwick_engine
        tarnwick_tuner
        tarnwick_routing
        tarnwick_factory_presets
        PkgConfig::TARNWICK_CODECS
        juce::juce_recommended_config_flags)

# Consumers (renderer, tests, benchmarks) get the shared-code library with its
# include paths and definitions, without compiling the modules again.
add_library(tarnwick_juce_consumer INTERFACE)
target_link_libraries(tarnwick_juce_consumer INTERFACE Tarnwick)
target_include_directories(tarnwick_juce_consumer INTERFACE $<TARGET_PROPERTY:Tarnwick,INCLUDE_DIRECTORIES>)
target_compile_definitions(tarnwick_juce_consumer INTERFACE $<TARGET_PROPERTY:Tarnwick,COMPILE_DEFINITIONS>)
