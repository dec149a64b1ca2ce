# Read by CPack while it makes the .deb (CPACK_PROJECT_CONFIG_FILE): the libraries
# that the programs open themselves at run time (dlopen), which dpkg-shlibdeps cannot
# see, become dependencies. Their names are read from the built binaries' read-only
# data; each is mapped to the package that holds it on this machine, with the version
# that package's shlibs file asks for, as dpkg-shlibdeps would write it. A name in
# VELMORAEQ_OPTIONAL_LIBRARIES is recommended, every other one depended on.
#
# Set by the generated config file: VELMORAEQ_PACKAGED_BINARIES,
# VELMORAEQ_OPTIONAL_LIBRARIES, VELMORAEQ_EXTRA_DEPENDS, VELMORAEQ_OBJCOPY,
# VELMORAEQ_LIBRARY_ARCHITECTURE, VELMORAEQ_SCRATCH_DIR. Sets
# CPACK_DEBIAN_PACKAGE_DEPENDS (CPack adds dpkg-shlibdeps' list to it) and
# CPACK_DEBIAN_PACKAGE_RECOMMENDS.

# CPack reads this with no project, so with the oldest policies.
cmake_policy(VERSION 3.22)

if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

# Versioned names only: an unversioned one (libjack.so) is a development link, which
# the framework tries only after the versioned name.
function(velmoraeq_opened_libraries binary result)
    set(rodata "${VELMORAEQ_SCRATCH_DIR}/rodata.bin")
    execute_process(COMMAND "${VELMORAEQ_OBJCOPY}" -O binary --only-section=.rodata "${binary}" "${rodata}"
        COMMAND_ERROR_IS_FATAL ANY)
    file(STRINGS "${rodata}" names REGEX "^lib[A-Za-z0-9_+-]+\\.so\\.[0-9][0-9.]*$")
    file(REMOVE "${rodata}")
    set(${result} ${names} PARENT_SCOPE)
endfunction()

# Sets velmoraeq_owner_<name> to the package that holds each library. One query for
# all: dpkg reads its whole file database each time.
function(velmoraeq_find_owners names)
    set(patterns)
    foreach(name IN LISTS names)
        list(APPEND patterns "*/${VELMORAEQ_LIBRARY_ARCHITECTURE}/${name}")
    endforeach()

    execute_process(COMMAND dpkg-query --search ${patterns} OUTPUT_VARIABLE owners ERROR_QUIET)
    string(REPLACE "\n" ";" owners "${owners}")

    # "libx11-6:amd64: /usr/lib/x86_64-linux-gnu/libX11.so.6"
    foreach(line IN LISTS owners)
        if(line MATCHES "^([^:,]+)[^ ]*: .*/([^/]+)$")
            set(package "${CMAKE_MATCH_1}")
            set(library "${CMAKE_MATCH_2}")
            if(NOT DEFINED velmoraeq_owner_${library})
                set(velmoraeq_owner_${library} "${package}" PARENT_SCOPE)
                set(velmoraeq_owner_${library} "${package}")
            endif()
        endif()
    endforeach()
endfunction()

# "libx11-6 (>= 2:1.6.0)" for libX11.so.6: the package with the version that its
# shlibs file asks for.
function(velmoraeq_library_relation name result)
    if(NOT DEFINED velmoraeq_owner_${name})
        message(FATAL_ERROR "${name} is opened by the programs, but no installed package holds it: "
                            "install its package so that the dependency can be named")
    endif()

    set(package "${velmoraeq_owner_${name}}")
    string(REGEX REPLACE "^(.+)\\.so\\.(.+)$" "\\1 \\2 " shlibs_key "${name}")
    execute_process(COMMAND dpkg-query --control-show "${package}" shlibs
        OUTPUT_VARIABLE shlibs ERROR_QUIET)
    string(REPLACE "\n" ";" shlibs "${shlibs}")
    set(relation "${package}")

    foreach(line IN LISTS shlibs)
        string(FIND "${line}" "${shlibs_key}" at)
        if(at EQUAL 0)
            string(LENGTH "${shlibs_key}" length)
            string(SUBSTRING "${line}" ${length} -1 relation)
            break()
        endif()
    endforeach()

    set(${result} "${relation}" PARENT_SCOPE)
endfunction()

set(opened)
foreach(binary IN LISTS VELMORAEQ_PACKAGED_BINARIES)
    velmoraeq_opened_libraries("${binary}" names)
    list(APPEND opened ${names})
endforeach()
list(REMOVE_DUPLICATES opened)
velmoraeq_find_owners("${opened}")

set(required ${VELMORAEQ_EXTRA_DEPENDS})
set(optional)
foreach(name IN LISTS opened)
    velmoraeq_library_relation("${name}" relation)

    if(name IN_LIST VELMORAEQ_OPTIONAL_LIBRARIES)
        list(APPEND optional "${relation}")
    else()
        list(APPEND required "${relation}")
    endif()
endforeach()

list(REMOVE_DUPLICATES required)
list(REMOVE_DUPLICATES optional)
list(JOIN required ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
list(JOIN optional ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
message(STATUS "Opened at run time by the programs: ${opened}")
