# Development support: the link to the script compiler.
list(APPEND QALMIR_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/compiler_link.cpp
)
