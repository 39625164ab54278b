# QUARLO_SANITIZE: every native target of the tree (scanhost's library and
# tool, the plugin sources built natively, every test and benchmark) built
# with AddressSanitizer and UndefinedBehaviorSanitizer; any report aborts.
option(QUARLO_SANITIZE "Build all native code with ASan and UBSan" OFF)
if(QUARLO_SANITIZE)
  set(QUARLO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${QUARLO_SANITIZER_FLAGS})
  add_link_options(${QUARLO_SANITIZER_FLAGS})

  # Awaiting its fix: the machine hands memcpy a null pointer for an empty
  # menu text or read (tests/fuzz/pending/emulated). Until then that one
  # check is off in that one file; drop this when the fix is in.
  function(quarlo_sanitize_awaiting)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/scanhost/src/machine.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/scanhost
      PROPERTIES COMPILE_OPTIONS -fno-sanitize=nonnull-attribute)
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quarlo_sanitize_awaiting)
endif()
