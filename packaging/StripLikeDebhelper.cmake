# Run by CPack on the staged files before it packs them (CPACK_PRE_BUILD_SCRIPTS):
# every ELF file stripped as dh_strip does, which drops the compiler's .comment and
# .note sections too (a plain strip keeps them). Shared libraries keep the symbols
# that linking against them needs, as dh_strip's --strip-unneeded leaves them.
# Set by Package.cmake: CPACK_VELMORAEQ_STRIP.

# CPack reads this with no project, so with the oldest policies.
cmake_policy(VERSION 3.22)

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")

foreach(file IN LISTS staged)
    if(IS_SYMLINK "${file}")
        continue()
    endif()

    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
        continue()
    endif()

    set(arguments --remove-section=.comment --remove-section=.note)
    if(file MATCHES "\\.so(\\.[0-9.]+)?$")
        list(APPEND arguments --strip-unneeded)
    endif()

    execute_process(COMMAND "${CPACK_VELMORAEQ_STRIP}" ${arguments} "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
