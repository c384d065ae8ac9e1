# Writes the fuzz seeds cut from the shared captures to OUT (cmake -DPYTHON=.. -DSOURCE=.. -DDATA=..
# -DOUT=.. [-DATSC3GEN=qv-atsc3gen] -P MakeSeeds.cmake; the capture generator wraps captures in ALP
# and STL tunnels). Without the captures there is nothing to write: OUT is left empty and the
# replay reads the committed corpora alone.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
if(NOT IS_DIRECTORY "${DATA}")
  message(STATUS "No shared captures at ${DATA}: the fuzz replay reads the committed corpora only")
  return()
endif()
set(generator)
if(ATSC3GEN AND EXISTS "${ATSC3GEN}")
  set(generator --atsc3gen "${ATSC3GEN}")
endif()
execute_process(COMMAND "${PYTHON}" "${SOURCE}/tools/fuzzcorpus/make_corpus.py" "${DATA}" --out "${OUT}" ${generator}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_corpus.py failed (${result})")
endif()
