# The front end's build (ui/dist), which the program compiles into its asset
# table and the plug-in bundles carry as their page. scripts/ui-build makes
# it (scripts/run and scripts/test call it); CMake never runs npm, and no tree
# is built without the page: configuring without ui/dist stops here, and every
# build first checks that ui/dist is the build of the sources under ui/.

# For checks of the desktop bridge only: the program serves a small page of
# its own instead of the front end, and the bundles carry no page.
option(TSR_PLACEHOLDER_PAGE "Build without the front end: a bridge-check page instead (not for use)" OFF)
set(TSR_UI_DIST "${PROJECT_SOURCE_DIR}/ui/dist")
# A copy of ui/dist.stamp in the tree, rewritten only when the page changes:
# what depends on the page depends on it.
set(TSR_UI_STAMP "${CMAKE_BINARY_DIR}/ui-dist.stamp")

if(NOT TSR_PLACEHOLDER_PAGE)
  if(NOT EXISTS "${TSR_UI_DIST}/index.html" OR NOT EXISTS "${PROJECT_SOURCE_DIR}/ui/dist.stamp")
    message(FATAL_ERROR
      "The front end is not built: ${TSR_UI_DIST} is missing, and Tessiro is not built without "
      "its page.\n"
      "Run scripts/run (it installs what is needed, builds everything and starts the program), "
      "or scripts/ui-build, which builds ui/dist with Node.js 20 and npm (scripts/setup "
      "installs them; on Debian: sudo apt-get install nodejs npm), then configure again.")
  endif()
  add_custom_target(tsr_front_end ALL
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/ui-build" --check --copy "${TSR_UI_STAMP}"
    BYPRODUCTS "${TSR_UI_STAMP}"
    COMMENT "Checking that ui/dist is the build of the front end's sources"
    VERBATIM)
endif()
