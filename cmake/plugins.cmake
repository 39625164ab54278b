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
  ${QUARLO_ARCH_FLAGS} -Os -Wall -Wextra
  -fno-exceptions -fno-rtti -fno-unwind-tables -fno-asynchronous-unwind-tables
  -fno-threadsafe-statics -fno-use-cxa-atexit
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
  -Wa,-meabi=4)

# The C library's reentrant allocator entries are wrapped by the memory
# policy, its stream set-up by the console (host/entries.cpp).
set(QUARLO_WRAPPED _malloc_r _calloc_r _realloc_r _free_r __sinit)

set(HOST_SOURCES host/stubs.cpp host/memory_policy.cpp host/sequences.cpp host/entries.cpp host/descriptor.cpp)
if(QUARLO_NEWLIB STREQUAL "nano")
  list(APPEND HOST_SOURCES host/printf_float.cpp)
endif()

set(SJIS_SOURCES ${SJIS_CORE_SOURCES} sjis/vandreth.cpp)

option(QUARLO_CHECK_OBJECTS "Refuse objects that break the loading contract" ON)

set(QUARLO_PLUGINS "" CACHE STRING "Build only these deliverables (empty: all eight)")

function(quarlo_plugin name)
  if(QUARLO_PLUGINS AND NOT name IN_LIST QUARLO_PLUGINS)
    return()
  endif()
  cmake_parse_arguments(P "" "" "SOURCES;INCLUDES;DEFINES" ${ARGN})
  set(objlib ${name}_objects)
  add_library(${objlib} OBJECT ${HOST_SOURCES} ${P_SOURCES})
  target_include_directories(${objlib} PRIVATE ${CMAKE_SOURCE_DIR}/host ${P_INCLUDES})
  target_compile_definitions(${objlib} PRIVATE ${P_DEFINES})
  target_compile_options(${objlib} PRIVATE ${QUARLO_PLUGIN_COMPILE_FLAGS})

  set(out ${QUARLO_PLUGIN_DIR}/${name}.plugin)
  set(wraps)
  foreach(sym ${QUARLO_WRAPPED})
    list(APPEND wraps -Wl,--wrap=${sym})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUARLO_PLUGIN_DIR}
    COMMAND ${CMAKE_CXX_COMPILER} ${QUARLO_ARCH_FLAGS} -nostdlib -r -Wl,--strip-debug -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${name}.map ${wraps}
            -o ${out} $<TARGET_OBJECTS:${objlib}>
            -Wl,--start-group -l${QUARLO_LIBC} -lgcc -Wl,--end-group
    COMMAND $<IF:$<BOOL:${QUARLO_CHECK_OBJECTS}>,${CMAKE_SOURCE_DIR}/scripts/check-plugin.sh,true>
            ${out} ${CMAKE_CURRENT_BINARY_DIR}/${name}.map
    DEPENDS ${objlib} $<TARGET_OBJECTS:${objlib}> ${CMAKE_SOURCE_DIR}/scripts/check-plugin.sh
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
