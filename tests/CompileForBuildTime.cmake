# The test programs are compiled for build time, not for speed: on two cores most of a
# full test run is the compiler. Their own sources get -O1 in optimised builds (the
# shared code, the plug-ins and the renderer they test keep the release flags), and the
# framework's and GoogleTest's headers are precompiled once per target instead of being
# parsed again by every test file. Benchmarks and fuzzers are left alone.

include(${CMAKE_CURRENT_LIST_DIR}/LinkedLibraries.cmake)

# The buildable targets defined in a folder and the folders below it.
function(velmoraeq_targets_below dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        velmoraeq_targets_below("${subdir}" below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(velmoraeq_compile_tests_for_build_time)
    if(MSVC)
        return()
    endif()

    add_library(velmoraeq_test_build_time INTERFACE)
    # Linked last, so that this -O follows the framework's own.
    target_compile_options(velmoraeq_test_build_time INTERFACE
        $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release,RelWithDebInfo>>:-O1>)

    # tests/support is shared with the benchmarks, whose timings must not change: it
    # gets the precompiled headers only.
    get_property(top_dirs DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY SUBDIRECTORIES)
    set(test_targets "")
    set(support_targets "")
    foreach(dir IN ITEMS tests tests/package tests/support)
        if("${CMAKE_SOURCE_DIR}/${dir}" IN_LIST top_dirs)
            velmoraeq_targets_below("${CMAKE_SOURCE_DIR}/${dir}" below)
            if(dir STREQUAL "tests/support")
                list(APPEND support_targets ${below})
            endif()
            list(APPEND test_targets ${below})
        endif()
    endforeach()

    foreach(target IN LISTS test_targets)
        get_target_property(type "${target}" TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY)$")
            continue()
        endif()
        if(NOT target IN_LIST support_targets)
            target_link_libraries("${target}" PRIVATE velmoraeq_test_build_time)
        endif()

        # A target that compiles the framework's modules itself defines their options in
        # its own module sources, which a precompiled header would come before.
        get_target_property(direct "${target}" LINK_LIBRARIES)
        if(direct MATCHES "juce::juce_")
            continue()
        endif()
        velmoraeq_linked_libraries(closure "${target}")
        set(headers "")
        if("velmoraeq_link_juce" IN_LIST closure)
            list(APPEND headers
                <juce_audio_processors/juce_audio_processors.h>
                <juce_gui_basics/juce_gui_basics.h>)
        endif()
        if("GTest::gtest" IN_LIST closure OR "GTest::gtest_main" IN_LIST closure)
            list(APPEND headers <gtest/gtest.h>)
        endif()
        if(headers)
            target_precompile_headers("${target}" PRIVATE ${headers})
        endif()
    endforeach()
endfunction()
