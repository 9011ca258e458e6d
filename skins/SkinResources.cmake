# oku_skin_resources(<target> NAME <name> MANIFESTS <file>... [ROLES <source>...])
#
# Draws the pictures, icons and sounds listed in the manifests at build time and compiles them into
# <target> as Qt resources under ":/<name>/" (bitmap/<id>.png, icon/<id>/<width>.png,
# sound/<id>.wav). ROLES adds sources with further roles (see skins/generator/Roles.h); such a target
# gets a generator of its own built from the common generator sources and those roles, linked with
# LIBS.
# Include this file from any module: include(${CMAKE_SOURCE_DIR}/skins/SkinResources.cmake)
# Per directory: the variables below belong to the scope that includes the file.
include_guard(DIRECTORY)

set(OKU_SKIN_GENERATOR_DIR ${CMAKE_CURRENT_LIST_DIR}/generator)
set(OKU_SKIN_GENERATOR_SOURCES
  ${OKU_SKIN_GENERATOR_DIR}/main.cpp ${OKU_SKIN_GENERATOR_DIR}/Manifest.cpp
  ${OKU_SKIN_GENERATOR_DIR}/Roles.cpp ${OKU_SKIN_GENERATOR_DIR}/Theme.cpp
  ${OKU_SKIN_GENERATOR_DIR}/Sound.cpp)

function(_oku_skin_generator target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE oku_options Qt6::Gui PNG::PNG)
  oku_module(${target} skins/generator skins)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/skins/generator AUTOMOC OFF AUTORCC OFF)
endfunction()

function(oku_skin_resources target)
  cmake_parse_arguments(S "" "NAME" "MANIFESTS;ROLES;LIBS" ${ARGN})
  if(NOT S_NAME OR NOT S_MANIFESTS)
    message(FATAL_ERROR "oku_skin_resources: NAME and MANIFESTS are required")
  endif()
  if(S_ROLES)
    set(gen ${S_NAME}-skin-gen)
    _oku_skin_generator(${gen} ${OKU_SKIN_GENERATOR_SOURCES} ${S_ROLES})
    target_link_libraries(${gen} PRIVATE ${S_LIBS})
  else()
    set(gen oku-skin-gen)
    if(NOT TARGET ${gen})
      _oku_skin_generator(${gen} ${OKU_SKIN_GENERATOR_SOURCES})
    endif()
  endif()

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${S_NAME}_resources)
  set(qrc ${CMAKE_CURRENT_BINARY_DIR}/${S_NAME}.qrc)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${S_NAME}.stamp)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/qrc_${S_NAME}.cpp)
  set(manifests)
  foreach(m IN LISTS S_MANIFESTS)
    get_filename_component(m ${m} ABSOLUTE)
    list(APPEND manifests ${m})
  endforeach()
  # The generator is a build tool: leak reports of the sanitizer build must not fail the build.
  add_custom_command(OUTPUT ${stamp}
    BYPRODUCTS ${qrc}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:${gen}> --name ${S_NAME} --out ${out} --qrc ${qrc} ${manifests}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${gen} ${manifests}
    COMMENT "Drawing ${S_NAME} resources"
    VERBATIM)
  add_custom_command(OUTPUT ${cpp}
    COMMAND Qt6::rcc --name ${S_NAME} --no-compress -o ${cpp} ${qrc}
    DEPENDS ${stamp}
    VERBATIM)
  set_source_files_properties(${cpp} PROPERTIES GENERATED TRUE SKIP_AUTOGEN TRUE)
  target_sources(${target} PRIVATE ${cpp})
endfunction()
