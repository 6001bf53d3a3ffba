# Compiler settings shared by every target of the project.

find_program(TSR_CCACHE ccache)
if(TSR_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${TSR_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${TSR_CCACHE}")
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_library(tsr_warnings INTERFACE)
target_compile_options(tsr_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
  # g++ 12 reports std::variant members as maybe-uninitialized and string
  # concatenation as overlapping copies at -O2/-O3 where they are not (known
  # false positives of that release); clang and the sanitizers still check.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized -Wno-restrict>)
if(TSR_WERROR)
  target_compile_options(tsr_warnings INTERFACE -Werror)
endif()

# Results must be bit-identical on every machine: no contraction of a*b+c into
# a fused multiply-add behind the code's back, and never any fast-math.
add_library(tsr_deterministic_fp INTERFACE)
target_compile_options(tsr_deterministic_fp INTERFACE -ffp-contract=off -fno-fast-math)

if(TSR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# tsr_add_test(NAME SOURCES sources... LIBS libs... [TIMEOUT seconds] [JACK])
# One ctest test per test case, each with a time limit: TIMEOUT seconds, 300
# unless given. JACK: every test case (and the listing of them) runs under
# tests/jack-sandbox.sh, in a JACK world of its own.
set(TSR_JACK_SANDBOX "${CMAKE_SOURCE_DIR}/tests/jack-sandbox.sh")
function(tsr_add_test name)
  cmake_parse_arguments(ARG "JACK" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock tsr_warnings)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(ARG_JACK)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${TSR_JACK_SANDBOX}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
