# The conf.ini reader needs Qt Core and nothing of the windows: a library of its own, which the
# fuzz build links as well. Included by shell/CMakeLists.txt and fuzz/CMakeLists.txt.
add_library(settings STATIC
    ${CMAKE_CURRENT_LIST_DIR}/settings_file.cpp ${CMAKE_CURRENT_LIST_DIR}/settings_file.h)
vantrel_headers(settings shell ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(settings PUBLIC Qt6::Core)
target_link_libraries(settings PRIVATE vantrel_warnings)
# The build's program folder, where a build tree's conf.ini is read (anywhere else the program
# counts as installed).
target_compile_definitions(settings PRIVATE VANTREL_BUILD_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
