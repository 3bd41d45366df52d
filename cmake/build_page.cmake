# Build step (cmake -P): fills PAGE_DIR with the built page. With ui/package.json the
# page is built by Vite (npm ci first when node_modules is missing or older than the
# lock file); without it a small placeholder page stands in.
# Inputs: SOURCE_DIR, PAGE_DIR, PLACEHOLDER_DIR, STAMP.
set(ui_dir ${SOURCE_DIR}/ui)
file(REMOVE_RECURSE ${PAGE_DIR})
if(EXISTS ${ui_dir}/package.json)
  # Where the system's node is too old for Vite, tools/install-deps.sh puts a current one in
  # build/node: it goes first, for npm itself and for the scripts npm runs.
  set(node_dir ${SOURCE_DIR}/build/node/bin)
  if(EXISTS ${node_dir}/node)
    set(ENV{PATH} "${node_dir}:$ENV{PATH}")
  endif()
  find_program(NPM npm HINTS ${node_dir})
  if(NOT NPM)
    message(FATAL_ERROR "npm is needed to build the page in ${ui_dir} (Node 20 with npm 11)")
  endif()
  set(installed_lock ${ui_dir}/node_modules/.package-lock.json)
  if(NOT EXISTS ${installed_lock} OR ${ui_dir}/package-lock.json IS_NEWER_THAN ${installed_lock})
    execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${ui_dir} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "npm ci failed in ${ui_dir}")
    endif()
  endif()
  execute_process(COMMAND ${NPM} run build --silent -- --outDir ${PAGE_DIR}
                  WORKING_DIRECTORY ${ui_dir} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the page build failed in ${ui_dir}")
  endif()
else()
  file(COPY ${PLACEHOLDER_DIR}/ DESTINATION ${PAGE_DIR})
endif()
if(NOT EXISTS ${PAGE_DIR}/index.html)
  message(FATAL_ERROR "the built page in ${PAGE_DIR} has no index.html")
endif()
file(TOUCH ${STAMP})
