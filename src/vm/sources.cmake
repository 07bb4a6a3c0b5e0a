# Script virtual machine: command table, programs, evaluator, variables, interpreter, flow.
list(APPEND QALMIR_ENGINE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_catalog.cpp)
