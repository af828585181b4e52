# Makes the manual page and the bash completion of zymodel from the built tool
# itself, so that both say what the tool does: the page from its --help (the
# main help by help2man, then one section per subcommand), the completion from
# its option tables (zymodel --bash-completion).
#
#   cmake -DTOOL=... -DHELP2MAN=... -DOUT_DIR=... -P docs.cmake
# A sanitizer build of the tool runs here too; its leak report is the memory
# tracker's business, not the build's.
set(ENV{ASAN_OPTIONS} detect_leaks=0)
set(run ${TOOL})

execute_process(COMMAND ${run} --bash-completion OUTPUT_FILE ${OUT_DIR}/zymodel.bash RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "zymodel --bash-completion failed: ${rc}")
endif()

# The subcommands as the main help lists them, so that a new one gets its
# section without a change here.
execute_process(COMMAND ${run} --help OUTPUT_VARIABLE main_help RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "zymodel --help failed: ${rc}")
endif()
string(FIND "${main_help}" "Subcommands:\n" at)
string(SUBSTRING "${main_help}" ${at} -1 listed)
string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" names "${listed}")
set(commands "")
foreach(name ${names})
  string(STRIP "${name}" name)
  list(APPEND commands ${name})
endforeach()

set(include "[SUBCOMMANDS]\n")
foreach(command ${commands})
  execute_process(COMMAND ${run} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "zymodel ${command} --help failed: ${rc}")
  endif()
  # Kept as the tool lays it out; roff's escape character and control
  # characters at the start of a line are made plain text.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND include ".SS zymodel ${command}\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUT_DIR}/subcommands.h2m "${include}")

execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1
                        "--name=inspect, draw and edit MD3 models through the zyModel library"
                        --include=${OUT_DIR}/subcommands.h2m --output=${OUT_DIR}/zymodel.1 ${TOOL}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "help2man failed: ${rc}")
endif()
