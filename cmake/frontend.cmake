# The web interface: built with npm from frontend/, then compressed into a generated
# source (tools/embed_assets.cpp) that becomes the static library tavrel_assets.
# Back-end targets do not depend on any of this.

set(TAVREL_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(TAVREL_FRONTEND_DIST "" CACHE PATH "An already built front end to embed instead of building frontend/")
set(TAVREL_FIXTURE_DIST ${CMAKE_SOURCE_DIR}/tests/shell/fixture-dist)

add_executable(tavrel-embed-assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(tavrel-embed-assets PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)

# tavrel_add_asset_table(<target> DIST <dir> SYMBOL <ns::function> DEPENDS <files...>)
# Builds a static library whose <ns::function>() returns the EmbeddedAssetMap of <dir>.
function(tavrel_add_asset_table target)
  cmake_parse_arguments(ARG "" "DIST;SYMBOL" "DEPENDS" ${ARGN})
  set(generated ${CMAKE_BINARY_DIR}/generated/${target}_table.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND tavrel-embed-assets ${ARG_DIST} ${generated} ${ARG_SYMBOL}
    DEPENDS tavrel-embed-assets ${ARG_DEPENDS}
    COMMENT "Embedding the front end from ${ARG_DIST}"
    VERBATIM)
  add_library(${target} STATIC ${generated})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PUBLIC tavrel_asset_map)
endfunction()

if(TAVREL_FRONTEND_DIST)
  file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS ${TAVREL_FRONTEND_DIST}/*)
  tavrel_add_asset_table(tavrel_assets DIST ${TAVREL_FRONTEND_DIST} SYMBOL tavrel::embedded_assets
    DEPENDS ${dist_files})
elseif(EXISTS ${TAVREL_FRONTEND_DIR}/package.json)
  find_program(NPM_EXECUTABLE npm REQUIRED)
  # frontend/node_modules is shared by every build directory and by the front end's tests,
  # so it is installed anew (npm ci) only when it is missing or older than the lock file,
  # the Makefile's rule: a fresh build directory must not empty it under a test run or
  # another build. The stamp is this build directory's own.
  set(npm_installed ${CMAKE_BINARY_DIR}/frontend-packages.stamp)
  # Each build directory builds the page into a folder of its own, for the same reason.
  set(dist_dir ${CMAKE_BINARY_DIR}/frontend-dist)
  set(dist_stamp ${CMAKE_BINARY_DIR}/frontend-dist.stamp)
  add_custom_command(
    OUTPUT ${npm_installed}
    COMMAND sh -c "[ node_modules/.package-lock.json -nt package-lock.json ] || ${NPM_EXECUTABLE} ci --no-audit --no-fund"
    COMMAND ${CMAKE_COMMAND} -E touch ${npm_installed}
    DEPENDS ${TAVREL_FRONTEND_DIR}/package-lock.json ${TAVREL_FRONTEND_DIR}/package.json
    WORKING_DIRECTORY ${TAVREL_FRONTEND_DIR}
    COMMENT "Installing the front end's packages (npm ci) if they are missing or out of date"
    VERBATIM)
  file(GLOB_RECURSE frontend_sources CONFIGURE_DEPENDS
    ${TAVREL_FRONTEND_DIR}/src/*
    ${TAVREL_FRONTEND_DIR}/public/*)
  file(GLOB frontend_configs CONFIGURE_DEPENDS
    ${TAVREL_FRONTEND_DIR}/index.html
    ${TAVREL_FRONTEND_DIR}/vite.config.*
    ${TAVREL_FRONTEND_DIR}/tsconfig*.json
    ${TAVREL_FRONTEND_DIR}/tailwind.config.*
    ${TAVREL_FRONTEND_DIR}/postcss.config.*)
  add_custom_command(
    OUTPUT ${dist_stamp}
    COMMAND ${NPM_EXECUTABLE} run build -- --outDir ${dist_dir} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${dist_stamp}
    DEPENDS ${npm_installed} ${frontend_sources} ${frontend_configs}
    WORKING_DIRECTORY ${TAVREL_FRONTEND_DIR}
    COMMENT "Building the front end (npm run build)"
    VERBATIM)
  tavrel_add_asset_table(tavrel_assets DIST ${dist_dir} SYMBOL tavrel::embedded_assets
    DEPENDS ${dist_stamp})
else()
  message(WARNING "frontend/ has no package.json yet: embedding the test page of tests/shell/fixture-dist")
  file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS ${TAVREL_FIXTURE_DIST}/*)
  tavrel_add_asset_table(tavrel_assets DIST ${TAVREL_FIXTURE_DIST} SYMBOL tavrel::embedded_assets
    DEPENDS ${dist_files})
endif()

# The small test page that the shell and asset tests serve (fixed names, known bytes).
file(GLOB_RECURSE fixture_files CONFIGURE_DEPENDS ${TAVREL_FIXTURE_DIST}/*)
tavrel_add_asset_table(tavrel_fixture_assets DIST ${TAVREL_FIXTURE_DIST} SYMBOL tavrel::test::fixture_assets
  DEPENDS ${fixture_files})
target_compile_definitions(tavrel_fixture_assets PUBLIC TAVREL_FIXTURE_DIST="${TAVREL_FIXTURE_DIST}")
