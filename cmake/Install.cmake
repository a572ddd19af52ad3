# Install rules: the filter, the host libraries, swftext, the text API,
# the public headers, and the files through which an engine's build finds
# them (pkg-config's kx_swf.pc and kx_swf_text.pc, CMake's
# kx_swfConfig.cmake).
#
# Layout under the prefix:
#   bin/swftext                 finds the host libraries through its run
#                               path $ORIGIN/../lib, and the filter there
#   lib/libkx_swf.so            the filter; finds the host libraries
#   lib/libpm_ut.so             beside itself ($ORIGIN)
#   lib/libtd_core.so
#   lib/libkx_swf_text.so.2     the text API (soname libkx_swf_text.so.2,
#                               symbols KX_SWF_TEXT_2); loads the filter
#                               beside itself
#   include/kx_swf/filter_abi.h, host_abi.h, extensions.h, text.h
#   include/pm_ut/pm_ut.h, include/td_core/td_core.h
#   lib/pkgconfig/kx_swf.pc, kx_swf_text.pc
#   lib/cmake/kx_swf/kx_swfConfig.cmake, kx_swfConfigVersion.cmake,
#                    kx_swfTargets.cmake
#
# An engine's CMake build:
#   find_package(kx_swf 1.0 REQUIRED)
#   target_link_libraries(engine PRIVATE kx_swf::host)   # headers, host libs
#   # the filter to dlopen: $<TARGET_FILE:kx_swf::kx_swf>
# (or link kx_swf::kx_swf to call the entry points by name).
# A program that wants a movie's text:
#   target_link_libraries(tool PRIVATE kx_swf::text)
#   (pkg-config: cc tool.c $(pkg-config --cflags --libs kx_swf_text))

include(CMakePackageConfigHelpers)

set(KX_SWF_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kx_swf)

install(TARGETS kx_swf pm_ut td_core
  EXPORT kx_swfTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET kx_swf_text)
  install(TARGETS kx_swf_text
    EXPORT kx_swfTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  set_target_properties(kx_swf_text PROPERTIES EXPORT_NAME text)
  install(FILES ${PROJECT_SOURCE_DIR}/include/kx_swf/text.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kx_swf)
endif()

if(TARGET swftext)
  install(TARGETS swftext
    EXPORT kx_swfTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES
    ${PROJECT_SOURCE_DIR}/include/kx_swf/filter_abi.h
    ${PROJECT_SOURCE_DIR}/include/kx_swf/host_abi.h
    ${PROJECT_SOURCE_DIR}/include/kx_swf/extensions.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kx_swf)
install(FILES ${PROJECT_SOURCE_DIR}/hostlibs/pm_ut/pm_ut.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pm_ut)
install(FILES ${PROJECT_SOURCE_DIR}/hostlibs/td_core/td_core.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/td_core)

install(EXPORT kx_swfTargets
  NAMESPACE kx_swf::
  DESTINATION ${KX_SWF_CMAKE_DIR})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/kx_swfConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kx_swfConfig.cmake
  INSTALL_DESTINATION ${KX_SWF_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/kx_swfConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/kx_swfConfig.cmake
    ${PROJECT_BINARY_DIR}/kx_swfConfigVersion.cmake
  DESTINATION ${KX_SWF_CMAKE_DIR})

# pkg-config: the paths are written relative to the .pc file, so that a
# prefix that is moved keeps working.
file(RELATIVE_PATH KX_SWF_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KX_SWF_PC_TO_PREFIX "${KX_SWF_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kx_swf.pc.in
  ${PROJECT_BINARY_DIR}/kx_swf.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kx_swf.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(TARGET kx_swf_text)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/kx_swf_text.pc.in
    ${PROJECT_BINARY_DIR}/kx_swf_text.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/kx_swf_text.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
