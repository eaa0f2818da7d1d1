# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules and the two Debian packages (./run package):
#   corvel-tools       the program a booth runs, its folder /opt/corvel-tools with the default
#                      settings.ini, a desktop entry and an icon; no simulator;
#   corvel-tools-demo  the simulated camera libraries, the cloud simulator, the car tool and
#                      corvel-demo, under /opt/corvel-tools-demo.
# The program keeps its database, lane list and logs in its own folder, so /opt/corvel-tools is
# both where it is installed and where it works.
# Paths are under the root: the program's folder is /opt/corvel-tools, not below a prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CORVEL_DATA_DIR usr/share)
set(CORVEL_PROGRAM_DIR opt/corvel-tools)
set(CORVEL_DEMO_DIR opt/corvel-tools-demo)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)

# The changelog travels compressed, as Debian wants it of a native package, without a time stamp.
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n < ${packaging}/changelog > ${changelog}
  DEPENDS ${packaging}/changelog VERBATIM)
add_custom_target(corvel_changelog ALL DEPENDS ${changelog})

function(corvel_install_docs component package)
  install(FILES ${packaging}/copyright ${changelog}
    DESTINATION ${CORVEL_DATA_DIR}/doc/${package} COMPONENT ${component})
  install(FILES ${packaging}/${package}.lintian-overrides
    DESTINATION ${CORVEL_DATA_DIR}/lintian/overrides RENAME ${package} COMPONENT ${component})
endfunction()

# The booth program.
if(TARGET corvel-tools)
  set_target_properties(corvel-tools PROPERTIES INSTALL_RPATH "")
  install(TARGETS corvel-tools RUNTIME DESTINATION ${CORVEL_PROGRAM_DIR} COMPONENT booth)
  install(FILES ${packaging}/settings.ini DESTINATION ${CORVEL_PROGRAM_DIR} COMPONENT booth)
  install(FILES ${packaging}/corvel-tools.desktop
    DESTINATION ${CORVEL_DATA_DIR}/applications COMPONENT booth)
  install(FILES ${packaging}/corvel-tools.svg
    DESTINATION ${CORVEL_DATA_DIR}/icons/hicolor/scalable/apps COMPONENT booth)
  # The program finds its folder from its own file, so a link on the PATH starts it where it lives.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
  file(CREATE_LINK /${CORVEL_PROGRAM_DIR}/corvel-tools ${CMAKE_BINARY_DIR}/packaging/corvel-tools SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/corvel-tools DESTINATION usr/bin COMPONENT booth)
  corvel_install_docs(booth corvel-tools)
endif()

# The demo: simulators and the scripted person.
foreach(program corvel-demo corvel-cloudsim corvel-car)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "")
    install(TARGETS ${program} RUNTIME DESTINATION ${CORVEL_DEMO_DIR} COMPONENT demo)
  endif()
endforeach()
if(TARGET corvel_camsim)
  install(DIRECTORY ${CORVEL_CAMSIM_DIR}/ DESTINATION ${CORVEL_DEMO_DIR}/camsim COMPONENT demo
    FILES_MATCHING PATTERN "*.so")
  install(FILES ${CMAKE_BINARY_DIR}/bin/demo_seed.json ${PROJECT_SOURCE_DIR}/scripts/demo_camsim.json
    DESTINATION ${CORVEL_DEMO_DIR} COMPONENT demo)
  corvel_install_docs(demo corvel-tools-demo)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvel-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvel Tools")
set(CPACK_PACKAGE_CONTACT "Corvel Tools <maintainers@corvel-tools.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://corvel-tools.example")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL booth demo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_BOOTH_PACKAGE_NAME corvel-tools)
set(CPACK_DEBIAN_BOOTH_PACKAGE_SECTION misc)
# What the libraries' own dependencies do not bring: the X11 platform plugin of Qt and a font
# with the Chinese characters of every caption.
set(CPACK_DEBIAN_BOOTH_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei")
set(CPACK_DEBIAN_BOOTH_DESCRIPTION "car park booth console and licence-plate camera tool
Corvel Tools is the program of a car park's booth. Its camera configuration
tool finds licence-plate cameras on the network, changes their addresses,
loads configurations and firmware and registers them as lanes with the
car-park cloud. Its booth console runs up to eight lanes: live video, every
recognition reported to the cloud, barrier, display board and voice, payments
and records. Its offline console runs four lanes on the local database and
monthly cards.

The vendors' camera libraries are not part of the package: put them in the
program folder or name their folder in settings.ini (CameraLibraryFolder).")
# The car park's own settings survive an upgrade.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "/${CORVEL_PROGRAM_DIR}/settings.ini\n")
set(CPACK_DEBIAN_BOOTH_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME corvel-tools-demo)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei")
set(CPACK_DEBIAN_DEMO_DESCRIPTION "simulated cameras, cloud simulator and scripted demo for corvel-tools
Simulated licence-plate camera libraries (with the entry points of the vendors'
libraries), a simulator of the car-park cloud service, a tool that drives a car
up to a simulated lane, and corvel-demo, the booth program played by a scripted
attendant against them. For trying the program and for training, not for a
booth's lanes.")
# The simulated vendor libraries load their shared simulated network from their own folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CORVEL_CAMSIM_DIR})

include(CPack)
