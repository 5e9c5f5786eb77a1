# One static library holds the JUCE modules so that each of our JUCE-using targets
# links them once. JUCE's include paths are SYSTEM so our warning flags skip them.

add_library(pelko_juce STATIC)
target_link_libraries(pelko_juce
  PRIVATE
    juce::juce_audio_utils
    juce::juce_audio_processors
    juce::juce_gui_extra
  PUBLIC
    juce::juce_recommended_config_flags)
target_compile_definitions(pelko_juce
  PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
  INTERFACE
    $<TARGET_PROPERTY:pelko_juce,COMPILE_DEFINITIONS>)
target_include_directories(pelko_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:pelko_juce,INCLUDE_DIRECTORIES>)
find_package(ZLIB REQUIRED)
# The update check speaks HTTPS through libcurl; JUCE's own Linux stream knows only http://.
target_link_libraries(pelko_juce PUBLIC ZLIB::ZLIB juce::pkgconfig_JUCE_IMG_LINUX_DEPS juce::pkgconfig_JUCE_CURL_LINUX_DEPS)
set_target_properties(pelko_juce PROPERTIES
  POSITION_INDEPENDENT_CODE TRUE
  VISIBILITY_INLINES_HIDDEN TRUE
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden)
if(PELKO_SANITIZE AND NOT PELKO_SANITIZE_JUCE)
  # only the sanitizer flags come from the directory's compile options
  set_property(TARGET pelko_juce PROPERTY COMPILE_OPTIONS "")
endif()
