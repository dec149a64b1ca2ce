# The Debian package, made by CPack's DEB generator from the install rules
# (scripts/package.sh). CPack is used rather than dpkg-deb by hand because it
# already does what Debian's tools ask of a binary package: files owned by root,
# md5sums, stripped binaries and libraries, the architecture from
# dpkg --print-architecture, and the dependencies computed by dpkg-shlibdeps from
# the binaries themselves.

# scripts/package.sh builds what the package holds; CPack's install step would
# otherwise build every target first, tests and benchmarks included.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmoraeq)
set(CPACK_PACKAGE_VENDOR Oskerwand)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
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
