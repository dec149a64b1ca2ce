# The same sources give the same bytes, whichever folder they are built in and
# whenever: no folder's path is compiled in, and the compiler's clock (the
# framework's __DATE__ and __TIME__) stands at the last commit's time.

# gcc tries the last map first, and the build folder may lie inside the sources.
add_compile_options(
    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=."
    "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")

# A new commit's time reaches the framework's compile date: the one source that
# reads the clock is compiled again when the epoch changes (make does not compare
# launchers). Called once the target that compiles it exists.
function(velmoraeq_recompile_with_new_epoch directory)
    if(NOT VELMORAEQ_SOURCE_DATE_EPOCH_FILE)
        return()
    endif()
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_core/juce_core.cpp"
        DIRECTORY "${directory}" PROPERTIES OBJECT_DEPENDS "${VELMORAEQ_SOURCE_DATE_EPOCH_FILE}")
endfunction()

# SOURCE_DATE_EPOCH as the caller gives it, else the last commit's time.
set(velmoraeq_source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")

if(velmoraeq_source_date_epoch STREQUAL "")
    find_package(Git QUIET)

    if(Git_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
            WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
            OUTPUT_VARIABLE velmoraeq_source_date_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
    endif()
endif()

if(NOT velmoraeq_source_date_epoch MATCHES "^[0-9]+$")
    message(STATUS "No SOURCE_DATE_EPOCH and no commit to take it from: the build is stamped with its own time")
    return()
endif()

message(STATUS "SOURCE_DATE_EPOCH: ${velmoraeq_source_date_epoch}")
set(VELMORAEQ_SOURCE_DATE_EPOCH "${velmoraeq_source_date_epoch}")

# The compilers read it from their environment, so every compile goes through
# `cmake -E env` (before any launcher the build was configured with, such as ccache).
foreach(language C CXX)
    set(CMAKE_${language}_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${velmoraeq_source_date_epoch} ${CMAKE_${language}_COMPILER_LAUNCHER})
endforeach()

# A file that changes with the epoch, for the one source below to depend on.
set(VELMORAEQ_SOURCE_DATE_EPOCH_FILE "${CMAKE_BINARY_DIR}/source-date-epoch")
file(CONFIGURE OUTPUT "${VELMORAEQ_SOURCE_DATE_EPOCH_FILE}" CONTENT "${velmoraeq_source_date_epoch}\n")
