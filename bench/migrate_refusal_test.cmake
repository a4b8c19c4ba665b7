# A store already in the row layout has nothing to migrate: the migration
# benchmark must refuse it and say why rather than report a time of nothing.
# Called by ctest with APP, MIGRATE and DIR set.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
file(WRITE "${DIR}/steps.jsonl" "{\"screen\":true}\n")
execute_process(COMMAND "${APP}" --headless --text --data-dir "${DIR}/data" INPUT_FILE "${DIR}/steps.jsonl"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "le pilote sans écran a échoué (${rc}) : ${err}")
endif()
execute_process(COMMAND "${MIGRATE}" "${DIR}/data/norvel-maraichage.sqlite3"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${DIR}")
if(rc EQUAL 0)
  message(FATAL_ERROR "un magasin au format par lignes a été accepté :\n${out}")
endif()
string(FIND "${err}" "déjà au format par lignes" at)
if(at EQUAL -1)
  message(FATAL_ERROR "refus sans sa raison (${rc}) :\n${out}\n${err}")
endif()
