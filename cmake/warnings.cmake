# The warnings every target of the project is built with: link "vantrel_warnings" privately.
# Users build with them as warnings; CI turns them into errors with
# -DVANTREL_WARNINGS_AS_ERRORS=ON, so no new warning reaches the main branch.
option(VANTREL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
if(NOT TARGET vantrel_warnings)
    add_library(vantrel_warnings INTERFACE)
    target_compile_options(vantrel_warnings INTERFACE -Wall -Wextra -Wconversion -Wshadow
        $<$<BOOL:${VANTREL_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
