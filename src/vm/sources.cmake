# Script virtual machine: command table, programs, evaluator, variables, interpreter, flow.
list(APPEND QALMIR_ENGINE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_catalog.cpp)
list(APPEND QALMIR_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/object_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_stand_ins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evaluator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/variables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_variables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/variable_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interpreter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/switch_commands.cpp
)
