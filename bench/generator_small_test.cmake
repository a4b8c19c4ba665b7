# Runs the generator at size S into a fresh folder, then checks what it wrote.
# Called by ctest with GENERATE, CHECK and DIR set.
file(REMOVE_RECURSE "${DIR}")
execute_process(COMMAND "${GENERATE}" --size S --data-dir "${DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "norvel-bench-generate a échoué (${rc}) :\n${out}\n${err}")
endif()
execute_process(COMMAND "${CHECK}" --size S --data-dir "${DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${DIR}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "norvel-bench-check a échoué (${rc}) :\n${out}\n${err}")
endif()
message(STATUS "${out}")
