# Replays every file of CORPUS once (a regression run: any failure fails the test), then runs a
# libFuzzer binary for RUNS inputs from the fixed SEED, in one process, on a copy of CORPUS made
# in WORK_DIR, so that the committed corpus is never written and the same build does the same
# every time. Failing inputs are left in WORK_DIR/artifacts.
#
# The instrumentation records the integers that the code compares, addresses among them, and
# the mutations write them into inputs: with the addresses randomised, or the stack moved by
# another environment or longer paths in the arguments, the same seed would take other paths.
# So the fuzzer runs without address randomisation (setarch -R), with an environment of its own,
# from WORK_DIR through a link and relative paths, so that any tree of the same commit on the
# same system does the same.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/artifacts)
file(CREATE_LINK ${FUZZER} ${WORK_DIR}/fuzzer SYMBOLIC)
file(COPY ${CORPUS}/ DESTINATION ${WORK_DIR}/seeds)
file(COPY ${CORPUS}/ DESTINATION ${WORK_DIR}/corpus)
file(GLOB seeds LIST_DIRECTORIES false RELATIVE ${WORK_DIR} ${WORK_DIR}/seeds/*)
list(SORT seeds)

# The files that a fuzzer writes and reads go to memory where the machine has it (four times as
# fast as the disk here under other builds' load), in a folder named after the test and its
# tree (a name of the same length in every tree), removed afterwards.
get_filename_component(name ${WORK_DIR} NAME)
string(MD5 tree "${WORK_DIR}")
string(SUBSTRING ${tree} 0 8 tree)
set(scratch ${WORK_DIR}/tmp)
if(IS_DIRECTORY /dev/shm)
  set(scratch /dev/shm/orbitview-${name}-${tree})
endif()
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})

set(run setarch -R env -i PATH=/usr/bin:/bin TMPDIR=${scratch} ./fuzzer
  -timeout=10 -rss_limit_mb=2048 -artifact_prefix=artifacts/)
execute_process(COMMAND ${run} ${seeds} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE_RECURSE ${scratch})
  message(FATAL_ERROR "${FUZZER} fails on a file of ${CORPUS} (exit status ${result})")
endif()

# -reload=0: the corpus folder is not read again every second, which would depend on the clock.
execute_process(COMMAND ${run} -runs=${RUNS} -seed=${SEED} -reload=0 -print_final_stats=1 corpus
  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE result)
file(REMOVE_RECURSE ${scratch})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a failing input (exit status ${result}); see ${WORK_DIR}/artifacts")
endif()
