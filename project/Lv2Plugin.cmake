# The LV2 plug-in: the processor behind control ports, with glue of this project's
# own (source/lv2) in place of the framework's LV2 wrapper. The target keeps the
# framework's name and bundle place, so that installing and packaging find it as before.

find_path(VELMORAEQ_LV2_INCLUDE_DIR lv2/core/lv2.h REQUIRED)

# Everything but the entry points, also linked by the data-file writer and the tests.
add_library(velmoraeq_lv2 STATIC
    ../source/lv2/Lv2BlockLength.cpp
    ../source/lv2/Lv2Plugin.cpp
    ../source/lv2/Lv2PortLayout.cpp
    ../source/lv2/Lv2Turtle.cpp)
target_include_directories(velmoraeq_lv2 PUBLIC ../source/lv2 ${VELMORAEQ_LV2_INCLUDE_DIR})
target_link_libraries(velmoraeq_lv2 PUBLIC velmoraeq_link_juce)

add_executable(velmoraeq-lv2-turtle ../tools/lv2-turtle/WriteLv2Turtle.cpp)
target_link_libraries(velmoraeq-lv2-turtle PRIVATE velmoraeq_lv2)

set(velmoraeq_lv2_bundle_dir "${CMAKE_CURRENT_BINARY_DIR}/VelmoraEQ_artefacts/$<CONFIG>/LV2/VelmoraEQ.lv2")

add_library(VelmoraEQ_LV2 MODULE ../source/lv2/Lv2Entry.cpp ../source/lv2/Lv2PluginUi.cpp)
target_link_libraries(VelmoraEQ_LV2 PRIVATE velmoraeq_lv2)
set_target_properties(VelmoraEQ_LV2 PROPERTIES
    OUTPUT_NAME VelmoraEQ
    PREFIX lib
    LIBRARY_OUTPUT_DIRECTORY "${velmoraeq_lv2_bundle_dir}"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE
    JUCE_PLUGIN_ARTEFACT_FILE "${velmoraeq_lv2_bundle_dir}")

# Only the two entry points leave the library: a host may load other plug-ins built
# with the framework, whose symbols must not bind to this copy's.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(VelmoraEQ_LV2 PRIVATE "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/lv2-exports.map")
    set_property(TARGET VelmoraEQ_LV2 APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/lv2-exports.map")
endif()

add_custom_command(TARGET VelmoraEQ_LV2 POST_BUILD
    COMMAND velmoraeq-lv2-turtle "${velmoraeq_lv2_bundle_dir}" "$<TARGET_FILE_NAME:VelmoraEQ_LV2>"
    VERBATIM)
