# Installation and packages. `cmake --install` puts velt, its manual page and
# its documentation under CMAKE_INSTALL_PREFIX; CPack packs the same tree into
# a Debian package (velt_<version>-<release>_<arch>.deb) or, in a Windows
# build, into a zip. Only velt and velt-tree are installed: no test, no
# benchmark.
include(GNUInstallDirs)

set(VELT_PACKAGE_MAINTAINER "VELT contributors <velt@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(VELT_DEBIAN_RELEASE 1 CACHE STRING "Debian revision of the package")

set(velt_dir_permissions
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${velt_dir_permissions})
set(velt_staging_dir "${PROJECT_BINARY_DIR}/packaging")

# The Debian copyright file, in the machine-readable format, made from
# LICENSE: its copyright line and its text, indented, blank lines as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" velt_license)
if(NOT velt_license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence text")
endif()
set(velt_copyright_holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" velt_license_text)
string(REPLACE "\n\n" "\n.\n" velt_license_text "${velt_license_text}")
string(REPLACE "\n" "\n " velt_license_text "${velt_license_text}")
file(CONFIGURE OUTPUT "${velt_staging_dir}/copyright" @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: velt

Files: *
Copyright: @velt_copyright_holder@
License: Expat
 @velt_license_text@
")

# The executable.
# The executables: velt-tree finds velt beside itself.
if(WIN32)
  install(TARGETS velt velt-tree RUNTIME DESTINATION .)
else()
  install(TARGETS velt velt-tree RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(WIN32)
  # The zip: velt.exe and velt-tree.exe beside the README and the licence, as Windows text
  # files (CR LF line ends).
  foreach(pair "README.md;README.txt" "LICENSE;LICENSE.txt")
    list(GET pair 0 source)
    list(GET pair 1 name)
    file(READ "${PROJECT_SOURCE_DIR}/${source}" velt_text)
    string(REPLACE "\n" "\r\n" velt_text "${velt_text}")
    file(WRITE "${velt_staging_dir}/${name}" "${velt_text}")
    install(FILES "${velt_staging_dir}/${name}" DESTINATION .)
  endforeach()
else()
  # The manual pages and the changelog, compressed as Debian wants them:
  # gzip -9, without a name or a time stamp, so that every build gives the
  # same bytes.
  find_program(VELT_GZIP gzip REQUIRED)
  set(velt_compressed)
  foreach(pair "doc/velt.1;velt.1" "doc/velt-tree.1;velt-tree.1"
               "packaging/debian/changelog;changelog.Debian")
    list(GET pair 0 source)
    list(GET pair 1 name)
    add_custom_command(
      OUTPUT "${velt_staging_dir}/${name}.gz"
      COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/${source}" "${velt_staging_dir}/${name}"
      COMMAND ${VELT_GZIP} -9nf "${velt_staging_dir}/${name}"
      DEPENDS "${PROJECT_SOURCE_DIR}/${source}"
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND velt_compressed "${velt_staging_dir}/${name}.gz")
  endforeach()
  add_custom_target(velt_docs ALL DEPENDS ${velt_compressed})

  install(FILES "${velt_staging_dir}/velt.1.gz" "${velt_staging_dir}/velt-tree.1.gz"
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md "${velt_staging_dir}/copyright" "${velt_staging_dir}/changelog.Debian.gz"
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # What only the Debian package holds; a plain install leaves it out.
  install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME velt COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# CPack.
set(CPACK_PACKAGE_NAME velt)
set(CPACK_PACKAGE_VENDOR "VELT contributors")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CRC-16 lister and verifier with a DOS view of the files")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${velt_dir_permissions})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME "velt-${PROJECT_VERSION}-win64")
  else()
    set(CPACK_PACKAGE_FILE_NAME "velt-${PROJECT_VERSION}-win32")
  endif()
else()
  set(CPACK_GENERATOR DEB)
  # Everything a plain install gets, and the Debian-only component.
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/" "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELT_DEBIAN_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELT_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  if(NOT CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    # A cross-built package (arm64 on amd64): the target's architecture,
    # and its dependency on the C library, which dpkg-shlibdeps cannot give
    # here, as the target's libraries belong to no package of the target's
    # architecture. velt needs libc.so.6 alone (the C++ runtime is linked
    # in; .ci/package-check checks it), so the dependency is the one in the
    # shlibs file of the cross C library the program was linked against
    # (libc6-arm64-cross: "libc 6 libc6:arm64 (>= 2.36)"), without the
    # architecture, as a native build of the package would name it.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                    OUTPUT_VARIABLE velt_target_triplet OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND dpkg-architecture -t ${velt_target_triplet} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE velt_target_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE velt_result)
    if(NOT velt_result EQUAL 0 OR velt_target_arch STREQUAL "")
      message(FATAL_ERROR "dpkg-architecture knows no Debian architecture for ${velt_target_triplet}")
    endif()
    execute_process(COMMAND dpkg-query --control-path libc6-${velt_target_arch}-cross shlibs
                    OUTPUT_VARIABLE velt_libc_shlibs OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
    set(velt_libc_dependency "")
    if(velt_libc_shlibs AND EXISTS "${velt_libc_shlibs}")
      file(STRINGS "${velt_libc_shlibs}" velt_libc_line REGEX "^libc 6 ")
      if(velt_libc_line MATCHES "^libc 6 ([a-z0-9.+-]+)(:[a-z0-9-]+)? (\\([^)]+\\))$")
        set(velt_libc_dependency "${CMAKE_MATCH_1} ${CMAKE_MATCH_3}")
      endif()
    endif()
    if(velt_libc_dependency STREQUAL "")
      message(FATAL_ERROR "No shlibs line for libc.so.6 in the package libc6-${velt_target_arch}-cross")
    endif()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${velt_target_arch})
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${velt_libc_dependency}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"velt computes the CRC-16 (CRC-16/XMODEM) of every file that matches a DOS
file specification (a drive, a path and a mask with wild cards) and lists
each name beside its CRC, in one to three columns, on the screen, the
printer or in a file. A listing written earlier can be read back to verify
the files against it: each is reported as correct, invalid or missing.

It behaves like the DOS tool its users know, byte for byte: the same
screens, listings and exit codes. It sees the host as a DOS machine: drive
C: is the whole file system, files have DOS 8.3 names matched regardless of
case, masks take DOS wild cards, CON, NUL and PRN are devices, and the
printer is lp.

velt-tree, shipped with it, lists and verifies every folder of a tree with
velt, and names what velt does not cover.")
endif()

include(CPack)
