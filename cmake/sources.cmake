# Source lists shared by the ARM tree (the plugin objects) and the native tree
# (unit tests and benchmarks that build plugin code natively).

# The GS1 checking core: dictionary, parser, field validation, rule sets.
set(GS1_CHECK_SOURCES dictionary parser validation rules_general rules_pharma rules_medical rules_charge)
list(TRANSFORM GS1_CHECK_SOURCES REPLACE "(.+)" "${CMAKE_SOURCE_DIR}/gs1/\\1.cpp")

# Vandreth's code-point table, lookup and output encoding.
set(SJIS_CORE_SOURCES change_set change_set_lookup output_encoding)
list(TRANSFORM SJIS_CORE_SOURCES REPLACE "(.+)" "${CMAKE_SOURCE_DIR}/sjis/\\1.cpp")

# The GS1 family's sources, and what each output style adds to them.
set(GS1_SOURCES ${CMAKE_SOURCE_DIR}/gs1/driver.cpp ${GS1_CHECK_SOURCES} ${CMAKE_SOURCE_DIR}/gs1/emit.cpp
    ${CMAKE_SOURCE_DIR}/gs1/menu.cpp)
set(GS1_STYLE_Display_SOURCES ${CMAKE_SOURCE_DIR}/gs1/display_style.cpp ${CMAKE_SOURCE_DIR}/gs1/dates.cpp)
set(GS1_STYLE_CheckResult_SOURCES ${CMAKE_SOURCE_DIR}/gs1/check_style.cpp)

# The GS1 deliverables and their styles come from the one variant table:
# GS1_VARIANTS holds <Name>:<Style> for each row. A table this no longer reads
# (after a reformat, say) stops the configuration rather than leaving
# deliverables unbuilt.
set(GS1_DELIVERABLE_COUNT 7)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/gs1/variants.h)
file(READ ${CMAKE_SOURCE_DIR}/gs1/variants.h GS1_VARIANTS_TEXT)
string(REGEX MATCHALL "\n[ \t]*{[A-Za-z]+, [^\n]*OutputStyle::[A-Za-z]+" GS1_VARIANT_ROWS "${GS1_VARIANTS_TEXT}")
list(LENGTH GS1_VARIANT_ROWS GS1_VARIANT_ROW_COUNT)
if(NOT GS1_VARIANT_ROW_COUNT EQUAL GS1_DELIVERABLE_COUNT)
  message(FATAL_ERROR "gs1/variants.h: ${GS1_VARIANT_ROW_COUNT} rows of kGs1Variants read, "
    "${GS1_DELIVERABLE_COUNT} expected (one per deliverable, each \"{Name, ..., OutputStyle::Style, ...}\" "
    "on one line); the pattern in cmake/sources.cmake no longer matches the table")
endif()
set(GS1_VARIANTS)
foreach(row ${GS1_VARIANT_ROWS})
  string(REGEX MATCH "{([A-Za-z]+), .*OutputStyle::([A-Za-z]+)" _ "${row}")
  list(APPEND GS1_VARIANTS ${CMAKE_MATCH_1}:${CMAKE_MATCH_2})
endforeach()
