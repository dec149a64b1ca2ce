# The hardening a Debian package build gives its binaries, from dpkg-buildflags as
# debian/rules would ask for it (hardening=+all): _FORTIFY_SOURCE, the stack
# protector, format-string errors, read-only relocations and immediate binding.
# Every optimised build gets them, so the tests and benchmarks run the code that is
# packaged. dpkg-buildflags' -O2 and -g are left out: the build type chooses the
# optimisation (Release: -O3, as measured by the benchmarks), and no debug-symbol
# package is made from the symbols that the package strips anyway. Its file-prefix
# map is left out too (ReproducibleBuild.cmake maps both folders itself).

find_program(VELMORAEQ_DPKG_BUILDFLAGS dpkg-buildflags)

if(NOT VELMORAEQ_DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags not found: the build is not hardened as a Debian package's (install dpkg-dev)")
    return()
endif()

function(velmoraeq_debian_flags variable name)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env
                "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
                "DEB_${name}_MAINT_STRIP=-g -O2"
                ${VELMORAEQ_DPKG_BUILDFLAGS} --get ${name}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(${variable} ${flags} PARENT_SCOPE)
endfunction()

velmoraeq_debian_flags(velmoraeq_cppflags CPPFLAGS)
velmoraeq_debian_flags(velmoraeq_cflags CFLAGS)
velmoraeq_debian_flags(velmoraeq_cxxflags CXXFLAGS)
velmoraeq_debian_flags(velmoraeq_ldflags LDFLAGS)

# _FORTIFY_SOURCE needs the optimiser (glibc warns in every file without it).
set(velmoraeq_optimised "$<NOT:$<CONFIG:Debug>>")
add_compile_options(
    "$<${velmoraeq_optimised}:${velmoraeq_cppflags}>"
    "$<$<AND:${velmoraeq_optimised},$<COMPILE_LANGUAGE:C>>:${velmoraeq_cflags}>"
    "$<$<AND:${velmoraeq_optimised},$<COMPILE_LANGUAGE:CXX>>:${velmoraeq_cxxflags}>")
add_link_options("$<${velmoraeq_optimised}:${velmoraeq_ldflags}>")

message(STATUS "Debian build flags (optimised builds): ${velmoraeq_cppflags} ${velmoraeq_cxxflags} ${velmoraeq_ldflags}")
