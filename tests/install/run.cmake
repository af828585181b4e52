# Installs the build into a fresh prefix and checks what a Debian tool
# installs beside its program: the manual page, which shows every subcommand,
# and the bash completion, which offers the subcommands and render's options.
set(prefix ${BINARY_DIR}/install-docs-prefix)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix} OUTPUT_QUIET RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "install failed")
endif()

set(page ${prefix}/share/man/man1/zymodel.1)
set(completion ${prefix}/share/bash-completion/completions/zymodel)
foreach(file ${page} ${completion} ${prefix}/bin/zymodel)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ ${page} text)
foreach(expected ".TH ZYMODEL \"1\"" "zymodel info" "zymodel console" "zymodel render" "zymodel edit"
                 "zymodel analyze" "zymodel backup" "--keep-frames" "ReloadModels" "Exit status")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manual page lacks ${expected}")
  endif()
endforeach()

# What bash offers after "zymodel " and after "zymodel render --s".
function(complete words expected)
  execute_process(COMMAND bash -c "source '${completion}'; COMP_WORDS=(${words}); COMP_CWORD=$(( \${#COMP_WORDS[@]} - 1 )); _zymodel; echo \"\${COMPREPLY[*]}\""
                  OUTPUT_VARIABLE offered RESULT_VARIABLE rc)
  string(STRIP "${offered}" offered)
  if(rc OR NOT offered STREQUAL expected)
    message(FATAL_ERROR "completion of '${words}': '${offered}', expected '${expected}'")
  endif()
endfunction()
complete("zymodel ''" "info console render edit analyze backup -h --help --version")
complete("zymodel render m.md3 --s" "--size --skins --skin --show-tags --show-normals --sheet --skin-set")
complete("zymodel edit m.md3 --re" "--recompute-normals --resample")
