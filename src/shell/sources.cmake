# Engine shell: process entry, start-up, frame loop, shutdown, windows, errors.
list(APPEND QALMIR_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/appended_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor_launch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/worker_pool.cpp
)
