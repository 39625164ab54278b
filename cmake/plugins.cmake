# The eight plugin objects. Each is the deliverable's own objects followed by
# the C library, joined by a relocatable link into build/plugins/<Name>.plugin.

set(QUARLO_NEWLIB "nano" CACHE STRING "C library flavour linked into the plugins: nano or full")
set_property(CACHE QUARLO_NEWLIB PROPERTY STRINGS nano full)

set(QUARLO_ARCH_FLAGS -mcpu=arm926ej-s -marm -mfloat-abi=soft)
if(QUARLO_NEWLIB STREQUAL "nano")
  list(APPEND QUARLO_ARCH_FLAGS --specs=nano.specs)
  set(QUARLO_LIBC c_nano)
else()
  set(QUARLO_LIBC c)
endif()

set(QUARLO_PLUGIN_COMPILE_FLAGS
  ${QUARLO_ARCH_FLAGS} -Os -fno-tree-loop-distribute-patterns -Wall -Wextra
  -fno-exceptions -fno-rtti -fno-unwind-tables -fno-asynchronous-unwind-tables
  -fno-threadsafe-statics -fno-use-cxa-atexit
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
  -Wa,-meabi=4)

# The C library's reentrant allocator entries are wrapped by the memory
# policy, its stream set-up by the console (host/entries.cpp).
set(QUARLO_WRAPPED _malloc_r _calloc_r _realloc_r _free_r __sinit)

set(HOST_SOURCES host/stubs.cpp host/memory_policy.cpp host/sequences.cpp host/entries.cpp host/descriptor.cpp
  host/console.cpp host/memory_ops.cpp)

set(SJIS_SOURCES ${SJIS_CORE_SOURCES} sjis/vandreth.cpp)

# The link of one object into `link`: its own objects first, then the C
# library and libgcc, joined by ld -r with the wrapped symbols; ARGN are
# further link flags.
function(quarlo_link_command out objlib)
  set(wraps)
  foreach(sym ${QUARLO_WRAPPED})
    list(APPEND wraps -Wl,--wrap=${sym})
  endforeach()
  set(link ${CMAKE_CXX_COMPILER} ${QUARLO_ARCH_FLAGS} -nostdlib -r ${ARGN} ${wraps}
      -o ${out} $<TARGET_OBJECTS:${objlib}> -Wl,--start-group -l${QUARLO_LIBC} -lgcc -Wl,--end-group PARENT_SCOPE)
endfunction()

option(QUARLO_CHECK_OBJECTS "Refuse objects that break the loading contract" ON)

set(QUARLO_PLUGINS "" CACHE STRING "Build only these deliverables (empty: all eight)")

function(quarlo_plugin name)
  if(QUARLO_PLUGINS AND NOT name IN_LIST QUARLO_PLUGINS)
    return()
  endif()
  cmake_parse_arguments(P "" "OUTPUT_DIR" "SOURCES;INCLUDES;DEFINES" ${ARGN})
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${QUARLO_PLUGIN_DIR})
  endif()
  set(objlib ${name}_objects)
  add_library(${objlib} OBJECT ${HOST_SOURCES} ${P_SOURCES})
  target_include_directories(${objlib} PRIVATE ${CMAKE_SOURCE_DIR}/host ${P_INCLUDES})
  target_compile_definitions(${objlib} PRIVATE ${P_DEFINES})
  target_compile_options(${objlib} PRIVATE ${QUARLO_PLUGIN_COMPILE_FLAGS})

  set(out ${P_OUTPUT_DIR}/${name}.plugin)
  quarlo_link_command(${out} ${objlib} -Wl,--strip-debug -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${P_OUTPUT_DIR}
    COMMAND ${link}
    COMMAND $<IF:$<BOOL:${QUARLO_CHECK_OBJECTS}>,${CMAKE_SOURCE_DIR}/scripts/check-plugin.sh,true>
            ${out} ${CMAKE_CURRENT_BINARY_DIR}/${name}.map
    DEPENDS ${objlib} $<TARGET_OBJECTS:${objlib}> ${CMAKE_SOURCE_DIR}/scripts/check-plugin.sh
            ${CMAKE_SOURCE_DIR}/scripts/forbidden-sections.txt
    COMMAND_EXPAND_LISTS
    VERBATIM
    COMMENT "Linking plugin ${name}.plugin")
  add_custom_target(${name} ALL DEPENDS ${out})
endfunction()

foreach(variant ${GS1_VARIANTS})
  string(REPLACE ":" ";" variant ${variant})
  list(GET variant 0 name)
  list(GET variant 1 style)
  quarlo_plugin(${name}
    SOURCES ${GS1_SOURCES} ${GS1_STYLE_${style}_SOURCES}
    INCLUDES ${CMAKE_SOURCE_DIR}/gs1
    DEFINES GS1_DELIVERABLE=${name})
endforeach()

quarlo_plugin(Vandreth SOURCES ${SJIS_SOURCES} INCLUDES ${CMAKE_SOURCE_DIR}/sjis)

# A test fixture, not a deliverable: Umbrisa rebuilt with one rule of the
# general rules changed (tests/scanhost/fixtures/rule_changed.cpp), for the
# tests of expected results and of two builds compared. Its name keeps it
# out of the debug objects below.
set(changed_sources ${GS1_SOURCES} ${GS1_STYLE_CheckResult_SOURCES})
list(TRANSFORM changed_sources REPLACE "/gs1/rules_general\\.cpp$" "/tests/scanhost/fixtures/rule_changed.cpp")
quarlo_plugin(Umbrisa_rule254 OUTPUT_DIR ${QUARLO_TEST_PLUGIN_DIR}
  SOURCES ${changed_sources}
  INCLUDES ${CMAKE_SOURCE_DIR}/gs1
  DEFINES GS1_DELIVERABLE=Umbrisa)

# ---- Debug builds of the objects -----------------------------------------------
# `debug-plugins` builds every object again from the same sources and flags,
# with DWARF line and variable information, into build/plugins-debug/. -g does
# not change the code GCC emits, so the allocatable sections match the shipped
# objects byte for byte and scanhost places them at the same addresses. Only
# the macro side of the prefix map stays: the debug information keeps absolute
# source paths for gdb and lcov.
set(QUARLO_DEBUG_PLUGIN_DIR "${QUARLO_OUT_DIR}/plugins-debug")
add_custom_target(debug-plugins)
get_property(quarlo_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
foreach(objlib ${quarlo_targets})
  if(NOT objlib MATCHES "^([A-Za-z]+)_objects$")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  get_target_property(srcs ${objlib} SOURCES)
  get_target_property(incs ${objlib} INCLUDE_DIRECTORIES)
  get_target_property(defs ${objlib} COMPILE_DEFINITIONS)
  get_target_property(opts ${objlib} COMPILE_OPTIONS)
  list(TRANSFORM opts REPLACE "^-ffile-prefix-map=" "-fmacro-prefix-map=")
  set(dbglib ${name}_debug_objects)
  add_library(${dbglib} OBJECT EXCLUDE_FROM_ALL ${srcs})
  target_include_directories(${dbglib} PRIVATE ${incs})
  if(defs)
    target_compile_definitions(${dbglib} PRIVATE ${defs})
  endif()
  target_compile_options(${dbglib} PRIVATE ${opts} -g)

  set(out ${QUARLO_DEBUG_PLUGIN_DIR}/${name}.plugin)
  quarlo_link_command(${out} ${dbglib} -g)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARLO_DEBUG_PLUGIN_DIR}
    COMMAND ${link}
    DEPENDS ${dbglib} $<TARGET_OBJECTS:${dbglib}>
    COMMAND_EXPAND_LISTS
    VERBATIM
    COMMENT "Linking debug plugin ${name}.plugin")
  add_custom_target(${name}_debug DEPENDS ${out})
  add_dependencies(debug-plugins ${name}_debug)
endforeach()
