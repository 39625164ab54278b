# Source lists shared by the ARM tree (the plugin objects) and the native tree
# (unit tests and benchmarks that build plugin code natively).

# The GS1 checking core: dictionary, parser, field validation, rule sets.
set(GS1_CHECK_SOURCES dictionary parser validation rules_general rules_pharma rules_medical rules_charge)
list(TRANSFORM GS1_CHECK_SOURCES REPLACE "(.+)" "${CMAKE_SOURCE_DIR}/gs1/\\1.cpp")

# Vandreth's code-point table, lookup and output encoding.
set(SJIS_CORE_SOURCES change_set change_set_lookup output_encoding)
list(TRANSFORM SJIS_CORE_SOURCES REPLACE "(.+)" "${CMAKE_SOURCE_DIR}/sjis/\\1.cpp")
