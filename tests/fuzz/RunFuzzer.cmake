# Runs a libFuzzer binary for a bounded time on a scratch copy of a corpus.
# -DFUZZER=<binary> -DCORPUS=<committed seeds> -DSCRATCH=<work dir> -DSECONDS=<n>
# [-DDICTIONARY=<libFuzzer dictionary>]

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/corpus" "${SCRATCH}/artifacts")
file(GLOB seeds "${CORPUS}/*")
if(NOT seeds)
    message(FATAL_ERROR "No seeds in ${CORPUS}")
endif()
file(COPY ${seeds} DESTINATION "${SCRATCH}/corpus")

set(dictionary_option "")
if(DICTIONARY)
    set(dictionary_option "-dict=${DICTIONARY}")
endif()

execute_process(
    COMMAND "${FUZZER}" -max_total_time=${SECONDS} -max_len=4096 -print_final_stats=1 ${dictionary_option}
            -artifact_prefix=${SCRATCH}/artifacts/ "${SCRATCH}/corpus"
    WORKING_DIRECTORY "${SCRATCH}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)

message("${output}")

file(GLOB findings "${SCRATCH}/artifacts/*")
if(NOT result EQUAL 0 OR findings)
    message(FATAL_ERROR "The fuzzer failed (exit ${result}); inputs kept in ${SCRATCH}/artifacts: ${findings}")
endif()
