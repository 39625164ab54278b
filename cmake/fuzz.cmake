# The fuzzing tree: scanhost's library and the plugin sources built natively
# with clang's coverage instrumentation, ASan and UBSan, and one libFuzzer
# binary per target (tests/fuzz). Any sanitizer report ends the run.
enable_testing()
set(QUARLO_FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(${QUARLO_FUZZ_SANITIZE} -fsanitize=fuzzer-no-link -g)
add_link_options(${QUARLO_FUZZ_SANITIZE})


# The loader's fixture objects, built by the native tree: seeds of the loader target.
set(QUARLO_FIXTURE_DIR "${CMAKE_SOURCE_DIR}/build/native/tests/scanhost/fixtures" CACHE PATH
    "The loader's fixture objects (seeds of the loader target)")

add_subdirectory(scanhost)
add_subdirectory(tests/fuzz)


# The machine's own loops (the heap's poison checks over every byte of a
# block) would spend most of the emulated target's time in comparison
# tracing, which guides nothing there; the loader keeps it.
set_source_files_properties(${CMAKE_SOURCE_DIR}/scanhost/src/machine/machine.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/scanhost
  PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
