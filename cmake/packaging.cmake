# make package: a .deb of everything `cmake --install` installs, built by CPack. The shared
# libraries the programs link decide the package's dependencies (dpkg-shlibdeps), and ICU,
# which the engine loads when it first needs it, is named here.
# `make package` builds first (Makefile), so installing and packaging do not build every test
# program again; the package test runs in seconds after a build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_PACKAGE_NAME ravelin)
set(CPACK_PACKAGE_VENDOR "Ravelin")
set(CPACK_PACKAGE_CONTACT "Ravelin developers <ravelin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "reorders the directory tables of FAT volumes so music players play in order")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Ravelin sorts the folders and files of FAT12/16/32 sticks and SD cards in place,\n so that players that play in directory order play them by name. It has a\n desktop program (ravelin) and a command-line one (ravelin-cli).")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${RAVELIN_ICU_PACKAGE}")
# A user who is neither root nor in the disk group opens and unmounts devices through UDisks2.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS udisks2)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY ravelin)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
