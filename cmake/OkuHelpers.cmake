# Shared compile settings and helpers for every module.

add_library(oku_options INTERFACE)
target_compile_options(oku_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(OKU_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_san})
  add_link_options(${_san})
endif()
if(OKU_FUZZ)
  # Instrument every library for coverage, so fuzz targets see the code they call in shared libraries.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(OKU_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

set_property(GLOBAL PROPERTY OKU_TSAN_TARGETS "")
set_property(GLOBAL PROPERTY OKU_FUZZ_TARGETS "")

# oku_add_test(name SOURCES a.cpp... [LIBS libs...] [LABELS l...] [ENV K=V...])
# A GoogleTest executable whose cases are listed one by one in CTest.
function(oku_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE oku_options GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(_env "QT_QPA_PLATFORM=offscreen" "OKU_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
           "OKU_BUILD_DIR=${CMAKE_BINARY_DIR}" ${T_ENV})
  set(_props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND _props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_LIST ${name}_TESTS PROPERTIES ${_props})
  # gtest_discover_tests splits list-valued properties, so the environment is set by a script of its
  # own that CTest runs after the discovered tests are known.
  set(_envfile ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cmake)
  file(CONFIGURE OUTPUT ${_envfile} @ONLY CONTENT
    "foreach(_t IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${_t}\" PROPERTIES ENVIRONMENT [==[@_env@]==])\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_envfile})
  if("tsan" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY OKU_TSAN_TARGETS ${name})
  endif()
endfunction()

# oku_add_fuzzer(name SOURCES a.cpp... [LIBS libs...] [CORPUS dir])
# With OKU_FUZZ (clang): a libFuzzer binary in build/fuzz/. Otherwise a plain program that runs the
# fuzz entry once over every file of its corpus folder, registered as a CTest smoke test.
function(oku_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(OKU_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    if(F_CORPUS)
      add_test(NAME ${name}.replay COMMAND ${name} ${F_CORPUS})
      set_tests_properties(${name}.replay PROPERTIES LABELS fuzz-replay)
    endif()
  endif()
  target_link_libraries(${name} PRIVATE oku_options ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(F_CORPUS)
    # The CI's fuzz run reads its seed folder from here.
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/.${name}.seeds "${F_CORPUS}")
  endif()
  set_property(GLOBAL APPEND PROPERTY OKU_FUZZ_TARGETS ${name})
endfunction()

# Called at the end of the root list: aggregate targets for the CI's extra builds.
function(oku_finish_aggregates)
  get_property(_tsan GLOBAL PROPERTY OKU_TSAN_TARGETS)
  get_property(_fuzz GLOBAL PROPERTY OKU_FUZZ_TARGETS)
  add_custom_target(tsan-tests)
  if(_tsan)
    add_dependencies(tsan-tests ${_tsan})
  endif()
  add_custom_target(fuzzers)
  if(_fuzz)
    add_dependencies(fuzzers ${_fuzz})
  endif()
endfunction()
