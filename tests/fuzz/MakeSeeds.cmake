# Writes the fuzz seeds cut from the shared captures to OUT (cmake -DPYTHON=.. -DSOURCE=.. -DDATA=..
# -DOUT=.. -P MakeSeeds.cmake). Without the captures there is nothing to write: OUT is left empty and
# the replay reads the committed corpora alone.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
if(NOT IS_DIRECTORY "${DATA}")
  message(STATUS "No shared captures at ${DATA}: the fuzz replay reads the committed corpora only")
  return()
endif()
execute_process(COMMAND "${PYTHON}" "${SOURCE}/tools/fuzzcorpus/make_corpus.py" "${DATA}" --out "${OUT}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_corpus.py failed (${result})")
endif()
