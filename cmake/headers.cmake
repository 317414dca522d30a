# Lets the users of "target" include the headers of "source_folder" as "<name>/<header>", and
# nothing else of the source tree: the build gets a folder holding one link, <name>, to the
# source folder, and that folder is the target's public include path. A layer that does not
# link a library cannot include its headers either.
function(vantrel_headers target name source_folder)
    set(root ${CMAKE_CURRENT_BINARY_DIR}/${target}_headers)
    file(MAKE_DIRECTORY ${root})
    if(NOT EXISTS ${root}/${name})
        file(CREATE_LINK ${source_folder} ${root}/${name} SYMBOLIC)
    endif()
    target_include_directories(${target} PUBLIC ${root})
endfunction()
