# Graphics: the pixel format and primitives (baseline and SIMD sets), the blend operators and the
# software compositor, the layer record and the layer tree.
list(APPEND QALMIR_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/blend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpu_features.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layer_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layer_tiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/layer_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/primitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/primitives_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/primitives_shared.cpp
  ${CMAKE_CURRENT_LIST_DIR}/primitives_sse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_presenter.cpp
)

# Image decoding (BMP and GIF readers of our own, PNG through libpng, JPEG through libjpeg) and
# the image strips.
find_package(JPEG REQUIRED)
list(APPEND QALMIR_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bmp_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gif_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_strip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_strip_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_decode.cpp
)
list(APPEND QALMIR_ENGINE_LIBRARIES PNG::PNG JPEG::JPEG)
