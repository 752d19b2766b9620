# Generates build_info.cpp with the commit id of the tree being built.
# It runs at every build, and the file is rewritten only when the id changes.
set(MORVIK_BUILD_INFO_CPP ${CMAKE_BINARY_DIR}/generated/build_info_commit.cpp)
add_custom_target(morvik_build_info_gen ALL
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUTPUT=${MORVIK_BUILD_INFO_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildInfo.cmake
  BYPRODUCTS ${MORVIK_BUILD_INFO_CPP}
  COMMENT "Recording the commit id of the build"
  VERBATIM)
