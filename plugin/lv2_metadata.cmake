# Makes the description that JUCE writes into the LV2 bundle valid against the
# LV2 vocabularies (sord_validate):
#  - the plug-in is a doap:Project, the domain of its maintainer and release,
#    and it names its licence and a real maintainer address;
#  - the editor is resizable: ui:noUserResize is not declared, and
#    opts:interface is extension data, not a feature;
#  - the one program has no name and no state of its own, so no preset is
#    declared for it.
# Every edit must find the text it replaces: a JUCE that writes something
# else stops the build here instead of shipping an unchecked description.
#
#   cmake -DBUNDLE=<Tessiro.lv2 folder> -DPRODUCT_SITE=<https origin>
#         -DSUPPORT_EMAIL=<address> -P lv2_metadata.cmake

if(NOT BUNDLE OR NOT PRODUCT_SITE OR NOT SUPPORT_EMAIL)
  message(FATAL_ERROR "lv2_metadata.cmake needs -DBUNDLE=<folder> -DPRODUCT_SITE=<origin> -DSUPPORT_EMAIL=<address>")
endif()

# Replaces one text of a file of the bundle (arguments are taken whole: the
# texts hold semicolons, which a CMake list would split).
function(replace file from to)
  file(READ "${BUNDLE}/${file}" text)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    string(FIND "${text}" "${to}" done)
    if(done EQUAL -1)
      message(FATAL_ERROR "${BUNDLE}/${file}: the text to replace is missing:\n${from}")
    endif()
    return()
  endif()
  string(REPLACE "${from}" "${to}" edited "${text}")
  file(WRITE "${BUNDLE}/${file}" "${edited}")
endfunction()

replace(dsp.ttl "\ta lv2:InstrumentPlugin ;\n"
        "\ta lv2:InstrumentPlugin , doap:Project ;\n\tdoap:license <${PRODUCT_SITE}/licence/> ;\n")
replace(dsp.ttl "foaf:mbox <> ;" "foaf:mbox <mailto:${SUPPORT_EMAIL}> ;")
replace(ui.ttl "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\topts:interface ,\n\t\tui:resize ;")
replace(ui.ttl "\t\tui:resize ,\n\t\topts:interface ,\n\t\topts:options ;" "\t\tui:resize ,\n\t\topts:options ;")

# The preset block, whatever its program's name.
file(READ "${BUNDLE}/manifest.ttl" manifest)
string(REGEX REPLACE "<[^>\n]*:preset1>\n\ta pset:Preset ;\n[^\n]*\n[^\n]*\n[^\n]*\n\n?" "" stripped "${manifest}")
if(stripped STREQUAL manifest)
  string(FIND "${manifest}" "pset:Preset" preset)
  if(NOT preset EQUAL -1)
    message(FATAL_ERROR "${BUNDLE}/manifest.ttl: a preset is declared in a form this script does not know")
  endif()
else()
  file(WRITE "${BUNDLE}/manifest.ttl" "${stripped}")
endif()
