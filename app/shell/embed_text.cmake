# Writes INPUT as a C++ raw string constant named SYMBOL into OUTPUT.
file(READ "${INPUT}" content)
string(FIND "${content}" ")tsr_embed\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp" "inline constexpr std::string_view ${SYMBOL} = R\"tsr_embed(${content})tsr_embed\";\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
