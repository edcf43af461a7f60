include(CMakePackageConfigHelpers)

set(ORBITVIEW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orbitview)

install(EXPORT orbitviewTargets NAMESPACE orbitview:: DESTINATION ${ORBITVIEW_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/orbitviewConfig.cmake.in
  ${PROJECT_BINARY_DIR}/orbitviewConfig.cmake INSTALL_DESTINATION ${ORBITVIEW_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/orbitviewConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/orbitviewConfig.cmake ${PROJECT_BINARY_DIR}/orbitviewConfigVersion.cmake
  DESTINATION ${ORBITVIEW_CMAKE_DIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/orbitview.pc.in ${PROJECT_BINARY_DIR}/orbitview.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orbitview.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
