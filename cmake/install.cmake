# Installs the library, its public headers, a CMake package and a pkg-config file. The stand-in for Android goes with
# them, as the library needs it at run time and a host needs its headers to make graphic buffers.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/nadrel_video_stabilizer)
set(platform_include_name nadrel_platform)
set(platform_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/${platform_include_name})

set_target_properties(nadrel_video_stabilizer PROPERTIES EXPORT_NAME video_stabilizer INSTALL_RPATH $ORIGIN)
set_target_properties(nadrel_platform PROPERTIES EXPORT_NAME platform)
install(TARGETS nadrel_video_stabilizer EXPORT nadrel INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS nadrel_platform EXPORT nadrel INCLUDES DESTINATION ${platform_include_dir})
install(DIRECTORY include/ TYPE INCLUDE)
install(DIRECTORY platform/include/ DESTINATION ${platform_include_dir})

install(EXPORT nadrel NAMESPACE nadrel:: FILE nadrel_video_stabilizer-config.cmake DESTINATION ${package_dir})
write_basic_package_version_file(nadrel_video_stabilizer-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/nadrel_video_stabilizer-config-version.cmake DESTINATION ${package_dir})

# Paths relative to the file itself, so that `cmake --install --prefix` can put it anywhere. Its flags name the
# stand-in's headers and library too, which a host that makes graphic buffers needs, but no standard: the headers need
# C++17 or later, and a host keeps its own.
cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_INCLUDEDIR BASE_DIRECTORY ${CMAKE_INSTALL_FULL_LIBDIR}
           OUTPUT_VARIABLE include_from_lib)
configure_file(cmake/nadrel_video_stabilizer.pc.in nadrel_video_stabilizer.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/nadrel_video_stabilizer.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
