# The Debian package, made by CPack's DEB generator from the install rules
# (scripts/package.sh). CPack is used rather than dpkg-deb by hand because it
# already does what Debian's tools ask of a binary package: files owned by root,
# md5sums, the architecture from dpkg --print-architecture, the dependencies computed
# by dpkg-shlibdeps from the binaries themselves, and time stamps from
# SOURCE_DATE_EPOCH. What it does not do is added below: stripping as dh_strip does,
# and depending on the libraries that the programs open at run time.

# scripts/package.sh builds what the package holds; CPack's install step would
# otherwise build every target first, tests and benchmarks included.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmoraeq)
set(CPACK_PACKAGE_VENDOR Oskerwand)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# CPack's own strip keeps the .comment and .note sections: the staged files are
# stripped as dh_strip does instead.
set(CPACK_STRIP_FILES OFF)
set(CPACK_VELMORAEQ_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/StripLikeDebhelper.cmake")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Every part in one package, the package-only files (lintian's overrides) included,
# and nothing that the tests or benchmarks might install.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL app renderer lv2 vst3 docs deb)

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE velmoraeq_deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CPACK_DEBIAN_PACKAGE_NAME velmoraeq)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${velmoraeq_deb_architecture})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Where scripts/package.sh leaves it, and the package's tests look for it.
set(VELMORAEQ_DEB_FILE "${CPACK_PACKAGE_DIRECTORY}/${CPACK_DEBIAN_PACKAGE_NAME}_${PROJECT_VERSION}_${velmoraeq_deb_architecture}.deb")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Oskerwand <packages@oskerwand.com>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://oskerwand.com/velmoraeq")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The libraries that the programs open at run time (RunTimeLibraries.cmake reads
# their names from the binaries when the package is made). JACK is one of the two
# audio back-ends: without it the application plays through ALSA, so it is only
# recommended. The framework finds fonts through fontconfig's configuration file
# (/etc/fonts/fonts.conf) and draws every text with one of them: without both, every
# label and value box is empty.
set(velmoraeq_packaged_binaries)
foreach(target VelmoraEQ_Standalone VelmoraEQ_LV2 VelmoraEQ_VST3 velmoraeq-render)
    if(TARGET ${target})
        list(APPEND velmoraeq_packaged_binaries "$<TARGET_FILE:${target}>")
    endif()
endforeach()

set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake")
file(GENERATE OUTPUT "${CPACK_PROJECT_CONFIG_FILE}" CONTENT "\
set(VELMORAEQ_PACKAGED_BINARIES \"${velmoraeq_packaged_binaries}\")
set(VELMORAEQ_OPTIONAL_LIBRARIES libjack.so.0)
set(VELMORAEQ_EXTRA_DEPENDS fontconfig-config fonts-dejavu-core)
set(VELMORAEQ_OBJCOPY \"${CMAKE_OBJCOPY}\")
set(VELMORAEQ_LIBRARY_ARCHITECTURE \"${CMAKE_LIBRARY_ARCHITECTURE}\")
set(VELMORAEQ_SCRATCH_DIR \"${CMAKE_BINARY_DIR}\")
# The package's time stamps: the time the binaries were compiled with.
if(NOT \"${VELMORAEQ_SOURCE_DATE_EPOCH}\" STREQUAL \"\")
    set(ENV{SOURCE_DATE_EPOCH} \"${VELMORAEQ_SOURCE_DATE_EPOCH}\")
endif()
include(\"${CMAKE_CURRENT_LIST_DIR}/RunTimeLibraries.cmake\")
")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "four-band mid/side equaliser: application, LV2 and VST3 plug-ins")
set(CPACK_PACKAGE_DESCRIPTION [=[
VelmoraEQ is a four-band stereo equaliser that works on the mid/side form of
the signal: a low shelf, two peaks and a high shelf, all at Q 3 with gains
from -12 to +12 dB, each band on the mid or the side channel, with input and
output peak meters. Knob changes glide and band moves crossfade, so changes
do not click; with settings that stand still the output is exact to the bit.

This package holds the VelmoraEQ application (audio through JACK or ALSA),
the LV2 plug-in in /usr/lib/lv2, the VST3 plug-in in /usr/lib/vst3, and
velmoraeq-render, which runs mono and stereo audio files through the same
equaliser.]=])

include(CPack)
