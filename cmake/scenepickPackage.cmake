# Install rules, the CMake package (scenepickConfig.cmake with its version
# file and exported targets) and the pkg-config file. Included by the top
# CMakeLists.txt when SCENEPICK_INSTALL is on.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SCENEPICK_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/scenepick")
set(SCENEPICK_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/scenepick")

# The model loader is installed where it was built (assimp was found); its
# headers name no assimp type, but its archive links assimp, so the package
# then finds assimp too.
set(SCENEPICK_MODULES lib host)
if(TARGET scenepick_model)
    list(APPEND SCENEPICK_MODULES model)
    set(SCENEPICK_WITH_MODEL ON)
else()
    set(SCENEPICK_WITH_MODEL OFF)
endif()

# Installed headers sit side by side in include/scenepick/, so a consumer
# includes <scenepick/Scene.h> with include/ on its path, and a file of its own
# called Model.h or Scene.h never meets the host layer's. The flat "knot.h",
# "Selection.h" and "Camera.h" of older hosts come from include/scenepick/compat/,
# which holds nothing else. The archive names follow from the target names
# (libscenepick_lib.a and so on), which carry the project's name; the exported
# names drop the prefix, since the namespace carries it (scenepick::lib).
set(SCENEPICK_MODULE_TARGETS)
foreach(module IN LISTS SCENEPICK_MODULES)
    target_include_directories(scenepick_${module} PUBLIC
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
        $<INSTALL_INTERFACE:${SCENEPICK_INSTALL_INCLUDEDIR}/compat>)
    set_target_properties(scenepick_${module} PROPERTIES EXPORT_NAME ${module})
    list(APPEND SCENEPICK_MODULE_TARGETS scenepick_${module})
endforeach()

# The part names of earlier releases, each the whole library now.
foreach(part IN ITEMS knot selection camera)
    set_target_properties(scenepick_${part} PROPERTIES EXPORT_NAME ${part})
endforeach()

install(TARGETS ${SCENEPICK_MODULE_TARGETS} scenepick_knot scenepick_selection scenepick_camera
    scenepick
    EXPORT scenepickTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The model loader's helper program, which a load and a save run: a
# program's own, not a consumer's to call, so in libexec. The library looks
# for it there by the full path of this configuration's prefix
# (model/CMakeLists.txt); an install moved elsewhere, or made with another
# --prefix, names it in SCENEPICK_MODELIO.
if(SCENEPICK_WITH_MODEL)
    install(TARGETS scenepick-modelio RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/scenepick)
endif()

# Every public header, so headers added later are installed too: each
# folder's scenepick/, and nothing of the model's internals beside it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/lib/scenepick/ ${PROJECT_SOURCE_DIR}/host/scenepick/
    DESTINATION ${SCENEPICK_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h")
if(SCENEPICK_WITH_MODEL)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/model/scenepick/
        DESTINATION ${SCENEPICK_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/compat/
    DESTINATION ${SCENEPICK_INSTALL_INCLUDEDIR}/compat
    FILES_MATCHING PATTERN "*.h")

install(EXPORT scenepickTargets
    NAMESPACE scenepick::
    DESTINATION ${SCENEPICK_INSTALL_CMAKEDIR})

configure_package_config_file(
    ${PROJECT_SOURCE_DIR}/cmake/scenepickConfig.cmake.in
    ${PROJECT_BINARY_DIR}/scenepickConfig.cmake
    INSTALL_DESTINATION ${SCENEPICK_INSTALL_CMAKEDIR})
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/scenepickConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/scenepickConfig.cmake
    ${PROJECT_BINARY_DIR}/scenepickConfigVersion.cmake
    DESTINATION ${SCENEPICK_INSTALL_CMAKEDIR})

# The .pc file finds its prefix from where it lies, so an installed tree
# can be moved or installed with cmake --install --prefix.
set(SCENEPICK_PC_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH SCENEPICK_PC_TO_PREFIX "/${SCENEPICK_PC_DIR}" "/")
string(REGEX REPLACE "/$" "" SCENEPICK_PC_TO_PREFIX "${SCENEPICK_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/scenepick.pc.in ${PROJECT_BINARY_DIR}/scenepick.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/scenepick.pc DESTINATION ${SCENEPICK_PC_DIR})
if(SCENEPICK_WITH_MODEL)
    configure_file(${PROJECT_SOURCE_DIR}/scenepick-model.pc.in
        ${PROJECT_BINARY_DIR}/scenepick-model.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/scenepick-model.pc DESTINATION ${SCENEPICK_PC_DIR})
endif()
