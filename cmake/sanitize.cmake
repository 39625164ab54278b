# QUARLO_SANITIZE: every native target of the tree (scanhost's library and
# tool, the plugin sources built natively, every test and benchmark) built
# with AddressSanitizer and UndefinedBehaviorSanitizer; any report aborts.
option(QUARLO_SANITIZE "Build all native code with ASan and UBSan" OFF)
if(QUARLO_SANITIZE)
  set(QUARLO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${QUARLO_SANITIZER_FLAGS})
  add_link_options(${QUARLO_SANITIZER_FLAGS})
endif()
