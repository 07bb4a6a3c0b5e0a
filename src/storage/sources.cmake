# Resource storage: packs, the resource loader, CRC-32 and parity repair, and the pack writer the
# tools use.
list(APPEND QALMIR_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/checksums.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pack_directory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pack_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pack_writer.cpp
)
