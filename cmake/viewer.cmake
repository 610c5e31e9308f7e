# The VRML97 viewer the web pages carry: x_ite from npm, which viewer/ installs, and embed.mjs,
# which puts it into a page. Without npm and Node.js the programs are built all the same,
# without pages.
option(TORUSDATA_VIEWER "Build the web page viewer into the pages (needs npm and Node.js)" ON)
find_program(NPM npm)
find_program(NODE NAMES node nodejs)
if(TORUSDATA_VIEWER AND NPM AND NODE)
  set(VIEWER_FOUND ON)
else()
  set(VIEWER_FOUND OFF)
endif()
set(VIEWER_DIST ${PROJECT_BINARY_DIR}/viewer/package/node_modules/x_ite/dist)
# The style and the script both pages share.
set(VIEWER_STYLE ${PROJECT_SOURCE_DIR}/viewer/page.css)
set(VIEWER_SCRIPT ${PROJECT_SOURCE_DIR}/viewer/view.js)

# Makes OUTPUT of TEMPLATE with the viewer and the rest of embed.mjs's arguments (the pieces
# NAME=FILE, --blanks); DEPENDS names the files among them that are not the viewer's.
function(viewer_embed output template)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "COMMENT" "DEPENDS")
  set(embed ${PROJECT_SOURCE_DIR}/viewer/embed.mjs)
  add_custom_command(OUTPUT ${output}
    COMMAND ${NODE} ${embed} ${VIEWER_DIST} ${template} ${output} ${arg_UNPARSED_ARGUMENTS}
    DEPENDS viewer_package ${VIEWER_DIST}/x_ite.min.js ${embed} ${VIEWER_STYLE} ${VIEWER_SCRIPT}
      ${template} ${arg_DEPENDS}
    COMMENT "${arg_COMMENT}")
endfunction()
