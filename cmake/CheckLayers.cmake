cmake_minimum_required(VERSION 3.25)
# Fails when a source file includes from a layer above its own.
#   cmake -DROOT=<source tree> -P cmake/CheckLayers.cmake
#
# Layers, lowest first. A folder takes the layer of its longest matching prefix. Files in a tests/
# folder sit with the tools: tests may use the test tools of any module.
set(OKU_LAYERS
  "platform=0"
  "libs=1"
  # The codec stand-ins of the maker's libraries sit under the codec library that wraps them.
  "outside/videodec=1" "outside/videoenc=1" "outside/KvMpeg4=1"
  # The programs' shared Qt-free code (settings, site tables, JPEG files) needs only the platform.
  "common/core=1"
  # Widget libraries draw with the skins; their Qt-free cores stay in libs/.
  "widgets=2"
  "skins=2" "common=2" "outside=2"
  "client=3" "search=3" "backup=3" "viewer=3"
  "tools=4" "bench=4")
set(OKU_TEST_LAYER 4)
set(OKU_LAYER_NAMES "platform" "libraries" "common, skins, outside" "programs" "tools, benchmarks, tests")

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT is not set")
endif()

function(layer_of path out)
  set(best -1)
  set(bestLen -1)
  foreach(entry IN LISTS OKU_LAYERS)
    string(REPLACE "=" ";" kv "${entry}")
    list(GET kv 0 prefix)
    list(GET kv 1 layer)
    string(LENGTH "${prefix}" len)
    if((path STREQUAL prefix OR path MATCHES "^${prefix}/") AND len GREATER bestLen)
      set(best ${layer})
      set(bestLen ${len})
    endif()
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

set(top_folders platform libs widgets outside skins common client search backup viewer tools bench)
set(globs)
foreach(t IN LISTS top_folders)
  list(APPEND globs "${ROOT}/${t}/*.h" "${ROOT}/${t}/*.cpp" "${ROOT}/${t}/*.c" "${ROOT}/${t}/*.hpp")
endforeach()
file(GLOB_RECURSE files RELATIVE "${ROOT}" ${globs})
list(SORT files)

set(violations 0)
set(checked 0)
foreach(f IN LISTS files)
  layer_of("${f}" from)
  if(from LESS 0)
    continue()
  endif()
  if(f MATCHES "(^|/)tests/")
    set(from ${OKU_TEST_LAYER})
  endif()
  file(STRINGS "${ROOT}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" inc "${line}")
    string(REGEX MATCH "^[^/]+" first "${inc}")
    if(NOT first IN_LIST top_folders)
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    layer_of("${inc}" to)
    if(inc MATCHES "(^|/)tests/")
      set(to ${OKU_TEST_LAYER})
    endif()
    if(to GREATER from)
      list(GET OKU_LAYER_NAMES ${from} fromName)
      list(GET OKU_LAYER_NAMES ${to} toName)
      message(NOTICE "${f}: includes \"${inc}\" (${toName}) from a layer below it (${fromName})")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) against the layering")
endif()
message(STATUS "layering: ${checked} includes checked, none against the layers")
