# Shared compile settings and helpers for every module.

add_library(oku_options INTERFACE)
target_compile_options(oku_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# Our shared libraries bind calls of their own functions when they are linked, not by a symbol look-up
# at every start, and get optimised symbol tables: a program starts with fewer look-ups.
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,-O1 -Wl,-Bsymbolic-functions")

if(OKU_THREAD_SAFETY AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wthread-safety -Werror=thread-safety)
endif()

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

# oku_module(<target> <folder>...): the target's headers are included as "<folder>/X.h" by the target
# and by whatever links it, and by nothing else. Each folder is staged in the build tree as a link of
# its own, so a file can only include what its target links.
function(oku_module target)
  foreach(folder IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER ${folder} slug)
    set(base ${CMAKE_BINARY_DIR}/include/${slug})
    get_filename_component(parent ${base}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${base}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${base}/${folder} SYMBOLIC)
    endif()
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      target_include_directories(${target} PRIVATE ${base})
    elseif(_type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} INTERFACE ${base})
    else()
      target_include_directories(${target} PUBLIC ${base})
    endif()
  endforeach()
endfunction()

set_property(GLOBAL PROPERTY OKU_TSAN_TARGETS "")
set_property(GLOBAL PROPERTY OKU_TSAN_WINDOW_TARGETS "")
set_property(GLOBAL PROPERTY OKU_FUZZ_TARGETS "")

# oku_add_test(name SOURCES a.cpp... [LIBS libs...] [LABELS l...] [ENV K=V...] [MODULES folders...])
# A GoogleTest executable whose cases are listed one by one in CTest. MODULES: folders whose sources
# it compiles itself instead of linking their library.
function(oku_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;MODULES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE oku_options GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  oku_module(${name} ${T_MODULES})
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
  if("tsan-window" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY OKU_TSAN_WINDOW_TARGETS ${name})
  endif()
endfunction()

# oku_add_fuzzer(name SOURCES a.cpp... [LIBS libs...] [CORPUS dir] [MODULES folders...])
# With OKU_FUZZ (clang): a libFuzzer binary in build/fuzz/. Otherwise a plain program that runs the
# fuzz entry once over every file of its corpus folder, registered as a CTest smoke test.
function(oku_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;MODULES" ${ARGN})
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
  oku_module(${name} ${F_MODULES})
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
  # One window test per program, run under ThreadSanitizer in a GUI build (label tsan-window).
  get_property(_tsan_window GLOBAL PROPERTY OKU_TSAN_WINDOW_TARGETS)
  add_custom_target(tsan-window-tests)
  if(_tsan_window)
    add_dependencies(tsan-window-tests ${_tsan_window})
  endif()
  # The window libraries: the programs' own threads meet the widgets' thread in them.
  add_custom_target(thread-safety-window)
  foreach(t OkuPlatformQt OkuCommon OkuClientUi OkuSearchControls OkuSearchUi OkuBackupUi OkuViewerUi display
            KorvoDisplayQt SiteMap KvKeyboard IpFinder)
    if(TARGET ${t})
      add_dependencies(thread-safety-window ${t})
    endif()
  endforeach()
  # The libraries whose shared state carries lock annotations.
  add_custom_target(thread-safety)
  foreach(t KorvoSocket KorvoSocketTesting OkuSearchDll OkuFileSys OkuDisc OkuClientCore OkuPlatform oku_recsim KorvoDisplay
            KorvoDisplayQt KvMpeg4 OkuViewerCore)
    if(TARGET ${t})
      add_dependencies(thread-safety ${t})
    endif()
  endforeach()
endfunction()
