# Install rules, for `cmake --install` and the Debian packages (debian/).
# Paths follow GNUInstallDirs (multiarch library folder where the platform has
# one). The files that name installed paths (the D-Bus service file, the
# systemd user unit, the server's system-wide config and vorneth.pc) are
# written at install time, from the templates beside this file, so that
# `cmake --install --prefix X` and DESTDIR both give the right paths.

include(CMakePackageConfigHelpers)

set(VORNETH_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vorneth)

# libVorneth.so.1 (SONAME and symlinks), its header and the CMake package
# whose imported target Vorneth::Vorneth a host links.
install(TARGETS Vorneth EXPORT VornethTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/Vorneth/vorneth.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT VornethTargets NAMESPACE Vorneth:: DESTINATION ${VORNETH_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VornethConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/VornethConfig.cmake
  INSTALL_DESTINATION ${VORNETH_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/VornethConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/VornethConfig.cmake ${CMAKE_BINARY_DIR}/cmake/VornethConfigVersion.cmake
  DESTINATION ${VORNETH_CMAKE_PACKAGE_DIR})

# The application server goes where D-Bus activated services live; it is the
# build without a compiled-in database (server/CMakeLists.txt).
install(PROGRAMS $<TARGET_FILE:tarniq-bressolan-installed> DESTINATION ${CMAKE_INSTALL_LIBEXECDIR})
install(FILES ${VORNETH_SAMPLE_DB} DESTINATION ${CMAKE_INSTALL_DATADIR}/tarniq-bressolan)

# The picker, and the generator that administrators also load the sample into
# PostgreSQL with (docs/postgresql.md).
install(TARGETS vorneth-picker vorneth-gensample RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The server is a daemon (section 8); the tools are user commands.
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/tarniq-bressolan.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/vorneth-picker.1 ${PROJECT_SOURCE_DIR}/docs/man/vorneth-gensample.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
file(GLOB _vorneth_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${_vorneth_docs}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# What the install-time code below needs from this configuration.
install(CODE "
  set(VORNETH_TEMPLATES \"${CMAKE_CURRENT_LIST_DIR}\")
  set(VORNETH_VERSION \"${PROJECT_VERSION}\")
  set(VORNETH_DIR_LIBEXEC \"${CMAKE_INSTALL_LIBEXECDIR}\")
  set(VORNETH_DIR_DATA \"${CMAKE_INSTALL_DATADIR}\")
  set(VORNETH_DIR_SYSCONF \"${CMAKE_INSTALL_SYSCONFDIR}\")
  set(VORNETH_DIR_LIB \"${CMAKE_INSTALL_LIBDIR}\")
  set(VORNETH_DIR_INCLUDE \"${CMAKE_INSTALL_INCLUDEDIR}\")
")

# Runs at install time, where CMAKE_INSTALL_PREFIX is the prefix installed to.
install(CODE [[
  # A GNUInstallDirs folder as a full path under the prefix installed to;
  # with prefix /usr, the configuration folder is /etc (as GNUInstallDirs
  # does for its FULL_ variables).
  macro(vorneth_full_dir out dir)
    if(IS_ABSOLUTE "${dir}")
      set(${out} "${dir}")
    elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND "${dir}" STREQUAL "${VORNETH_DIR_SYSCONF}")
      set(${out} "/${dir}")
    else()
      set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
  endmacro()
  # Writes a template into a full folder, below DESTDIR, and lists the file
  # in the install manifest (which, like CMake's own entries, leaves DESTDIR
  # out).
  macro(vorneth_install_configured template dir name)
    set(_file "$ENV{DESTDIR}${dir}/${name}")
    message(STATUS "Installing: ${_file}")
    configure_file("${VORNETH_TEMPLATES}/${template}" "${_file}" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dir}/${name}")
  endmacro()

  vorneth_full_dir(_libexec "${VORNETH_DIR_LIBEXEC}")
  vorneth_full_dir(_data "${VORNETH_DIR_DATA}")
  vorneth_full_dir(_sysconf "${VORNETH_DIR_SYSCONF}")
  vorneth_full_dir(_lib "${VORNETH_DIR_LIB}")
  set(VORNETH_SERVER "${_libexec}/tarniq-bressolan")
  set(VORNETH_SAMPLE_DATABASE "${_data}/tarniq-bressolan/vendors.db")

  # D-Bus activation, by systemd where the session bus uses it.
  vorneth_install_configured(dbus-Tarniq.Bressolan.service.in "${_data}/dbus-1/services"
                             Tarniq.Bressolan.service)
  vorneth_install_configured(systemd-tarniq-bressolan.service.in "${CMAKE_INSTALL_PREFIX}/lib/systemd/user"
                             tarniq-bressolan.service)
  # The system-wide config the server reads (XDG_CONFIG_DIRS): the sample.
  vorneth_install_configured(tarniq-bressolan.conf.in "${_sysconf}/xdg" tarniq-bressolan.conf)

  # pkg-config: the folders relative to the prefix where they are below it.
  set(VORNETH_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  foreach(_kind LIB INCLUDE)
    if(IS_ABSOLUTE "${VORNETH_DIR_${_kind}}")
      set(VORNETH_PC_${_kind}DIR "${VORNETH_DIR_${_kind}}")
    else()
      set(VORNETH_PC_${_kind}DIR "\${prefix}/${VORNETH_DIR_${_kind}}")
    endif()
  endforeach()
  vorneth_install_configured(vorneth.pc.in "${_lib}/pkgconfig" vorneth.pc)
]])
