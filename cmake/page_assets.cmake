# The page packed into the program: the page folder built from ui/ (or the placeholder),
# and reeltwine_embed_assets(), which packs a folder into a generated source with the
# page packer (tools/embed_assets). The packer runs on the build machine: a cross build
# builds it apart with the build machine's compiler.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(packer_folder ${CMAKE_BINARY_DIR}/build-machine/embed_assets)
  set(packer_program ${packer_folder}/reeltwine-embed-assets)
  ExternalProject_Add(reeltwine_embed_assets_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/embed_assets
    BINARY_DIR ${packer_folder}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS ${packer_program})
  set(REELTWINE_EMBED_ASSETS ${packer_program} CACHE INTERNAL "The page packer")
  set(REELTWINE_EMBED_ASSETS_DEPENDS ${packer_program} reeltwine_embed_assets_build CACHE INTERNAL "")
else()
  set(REELTWINE_EMBED_ASSETS reeltwine-embed-assets CACHE INTERNAL "The page packer")
  set(REELTWINE_EMBED_ASSETS_DEPENDS reeltwine-embed-assets CACHE INTERNAL "")
endif()

# Packs FOLDER into the generated source OUTPUT, whose function FUNCTION_NAME returns the
# table; the remaining arguments are what the output depends on besides the packer.
function(reeltwine_embed_assets output folder function_name)
  add_custom_command(OUTPUT ${output}
    COMMAND ${REELTWINE_EMBED_ASSETS} ${folder} ${output} ${function_name}
    DEPENDS ${ARGN} ${REELTWINE_EMBED_ASSETS_DEPENDS}
    COMMENT "Packing ${folder}"
    VERBATIM)
endfunction()

# The page folder in the build tree, then packed into the page assets library that the
# window programs link.
set(REELTWINE_PAGE_DIR ${CMAKE_BINARY_DIR}/page CACHE INTERNAL "The built page folder")
set(page_stamp ${CMAKE_BINARY_DIR}/page.stamp)
set(ui_dir ${PROJECT_SOURCE_DIR}/ui)
set(placeholder_dir ${PROJECT_SOURCE_DIR}/src/shell/placeholder_page)
file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${ui_dir}/src/* ${ui_dir}/public/* ${placeholder_dir}/*)
file(GLOB page_top_files LIST_DIRECTORIES false CONFIGURE_DEPENDS ${ui_dir}/*)
add_custom_command(OUTPUT ${page_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DPAGE_DIR=${REELTWINE_PAGE_DIR}
          -DPLACEHOLDER_DIR=${placeholder_dir} -DSTAMP=${page_stamp} -P ${PROJECT_SOURCE_DIR}/cmake/build_page.cmake
  DEPENDS ${page_sources} ${page_top_files} ${PROJECT_SOURCE_DIR}/cmake/build_page.cmake
  COMMENT "Building the page"
  VERBATIM)

set(page_assets_source ${CMAKE_BINARY_DIR}/generated/page_assets.cpp)
reeltwine_embed_assets(${page_assets_source} ${REELTWINE_PAGE_DIR} embedded_page_assets ${page_stamp})
add_library(reeltwine_page_assets STATIC ${page_assets_source})
target_link_libraries(reeltwine_page_assets PUBLIC reeltwine_core)
