# Runs tessiro-engine as a process and checks its replies, exit codes and
# usage errors. Invoked by CTest with -DTOOL=<program> -DWORK_DIR=<scratch dir>.

if(NOT TOOL OR NOT WORK_DIR)
  message(FATAL_ERROR "cli_test.cmake needs -DTOOL and -DWORK_DIR")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(failures 0)

# check(NAME <name> ARGS <args...> [STDIN <file>] RC <code> [STDOUT <exact text>]
#       [STDOUT_PREFIX <text>] [STDERR_CONTAINS <text>])
# A reply (exit 0 or 1) must be exactly one line on standard output.
function(check)
  cmake_parse_arguments(C "" "NAME;STDIN;RC;STDOUT;STDOUT_PREFIX;STDERR_CONTAINS" "ARGS" ${ARGN})
  set(input_args)
  if(C_STDIN)
    set(input_args INPUT_FILE "${C_STDIN}")
  endif()
  execute_process(COMMAND "${TOOL}" ${C_ARGS} ${input_args}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(problems)
  if(NOT rc STREQUAL C_RC)
    list(APPEND problems "exit code ${rc}, expected ${C_RC}")
  endif()
  if(DEFINED C_STDOUT AND NOT out STREQUAL "${C_STDOUT}\n")
    list(APPEND problems "standard output [${out}], expected [${C_STDOUT}\\n]")
  endif()
  if(C_STDOUT_PREFIX)
    string(FIND "${out}" "${C_STDOUT_PREFIX}" at)
    if(NOT at EQUAL 0)
      list(APPEND problems "standard output [${out}] does not start with [${C_STDOUT_PREFIX}]")
    endif()
  endif()
  if(C_RC EQUAL 0 OR C_RC EQUAL 1)
    string(REGEX MATCHALL "\n" newlines "${out}")
    list(LENGTH newlines line_count)
    string(REGEX MATCH "\n$" ends_line "${out}")
    if(NOT line_count EQUAL 1 OR NOT ends_line)
      list(APPEND problems "standard output [${out}] is not exactly one line")
    endif()
  else()
    if(NOT out STREQUAL "")
      list(APPEND problems "standard output [${out}] should be empty on a usage error")
    endif()
  endif()
  if(C_STDERR_CONTAINS)
    string(FIND "${err}" "${C_STDERR_CONTAINS}" at)
    if(at EQUAL -1)
      list(APPEND problems "standard error [${err}] lacks [${C_STDERR_CONTAINS}]")
    endif()
  endif()
  if(problems)
    message(SEND_ERROR "${C_NAME}: ${problems}")
    math(EXPR n "${failures} + 1")
    set(failures ${n} PARENT_SCOPE)
  endif()
endfunction()

set(pow "${WORK_DIR}/pow.json")
file(WRITE "${pow}" [=[{"target": "jsmath.pow", "inputs": [[2, 10], [3, 2]]}]=])
set(malformed "${WORK_DIR}/malformed.json")
file(WRITE "${malformed}" "{\"target\": \"jsmath.pow\",\n  \"inputs\": [[2, 10]")
set(no_inputs "${WORK_DIR}/no_inputs.json")
file(WRITE "${no_inputs}" [=[{"target": "jsmath.pow"}]=])
set(unknown_target "${WORK_DIR}/unknown_target.json")
file(WRITE "${unknown_target}" [=[{"target": "jsmath.tan", "inputs": []}]=])
set(failing_call "${WORK_DIR}/failing_call.json")
file(WRITE "${failing_call}" [=[{"target": "jsmath.pow", "inputs": [[2, 10], [2]]}]=])

# Replies.
check(NAME probe-file ARGS probe "${pow}" RC 0 STDOUT "[1024,9]")
check(NAME probe-dash ARGS probe - STDIN "${pow}" RC 0 STDOUT "[1024,9]")
check(NAME probe-stdin ARGS probe STDIN "${pow}" RC 0 STDOUT "[1024,9]")

# Failures: {"error": ...} on one line, exit 1.
check(NAME malformed-json ARGS probe "${malformed}" RC 1 STDOUT_PREFIX [=[{"error":"bad request JSON: ]=])
check(NAME missing-field ARGS probe "${no_inputs}" RC 1
      STDOUT [=[{"error":"bad request JSON: missing field `inputs`"}]=])
check(NAME unknown-target ARGS probe "${unknown_target}" RC 1
      STDOUT [=[{"error":"unknown fnProbe target: jsmath.tan"}]=])
check(NAME failing-call ARGS probe "${failing_call}" RC 1
      STDOUT [=[{"error":"jsmath.pow call 1: invalid length 1, expected a tuple of size 2"}]=])
foreach(op generate pipeline sonority)
  check(NAME ${op}-bad-request ARGS ${op} "${pow}" RC 1
        STDOUT [=[{"error":"bad request JSON: missing field `input`"}]=])
endforeach()
check(NAME skeleton-bad-request ARGS skeleton "${pow}" RC 1
      STDOUT [=[{"error":"bad request JSON: missing field `melodyNotes`"}]=])

# Requests the engine refuses before planning.
set(profile [=[{"id":"basic-triads","name":"B","voiceLeading":{"allowParallelPerfects":false,"parallelPerfectPenalty":-40,"preferStepwise":true,"stepwiseBonus":3,"requireLeapRecovery":true,"leapRecoveryBonus":1,"commonToneBonus":2,"contraryMotionBonus":1},"spacing":null,"tension":null}]=])
function(write_generate_request path voice_count pitch)
  file(WRITE "${path}" "{\"input\":{\"melodyNotes\":[{\"pitch\":${pitch},\"start\":0,\"duration\":1}],\"melodyPitches\":[60],\"voiceCount\":${voice_count},\"scalePitchClasses\":[0,2,4,5,7,9,11],\"tonic\":0,\"isMinor\":false,\"style\":\"pop\",\"styleProfile\":${profile},\"preset\":\"basic-triads\",\"scaleLock\":false,\"durationMode\":\"normal\",\"humanizeLevel\":\"off\",\"tempo\":100,\"skeletonMode\":\"melody-aligned\"},\"phrases\":[],\"phraseDetection\":{\"method\":\"rules\",\"confidence\":1,\"modelLoaded\":false},\"seed\":1}")
endfunction()
write_generate_request("${WORK_DIR}/too_many_voices.json" 7 60)
check(NAME oversized-voice-count ARGS generate "${WORK_DIR}/too_many_voices.json" RC 1
      STDOUT [=[{"error":"voiceCount must be at most 6"}]=])
write_generate_request("${WORK_DIR}/high_pitch.json" 3 128)
check(NAME out-of-range-pitch ARGS pipeline "${WORK_DIR}/high_pitch.json" RC 1
      STDOUT [=[{"error":"melody note 0: pitch must be between 0 and 127"}]=])

# The notation library through its dispatcher.
set(notation_version "${WORK_DIR}/notation_version.json")
file(WRITE "${notation_version}" [=[{"op":"version"}]=])
check(NAME notation-version ARGS notation "${notation_version}" RC 0 STDOUT [=[{"version":"0.1.0"}]=])
set(notation_unknown "${WORK_DIR}/notation_unknown.json")
file(WRITE "${notation_unknown}" [=[{"op":"PING"}]=])
check(NAME notation-unknown-op ARGS notation "${notation_unknown}" RC 1 STDOUT [=[{"error":"unknown op \"PING\""}]=])

# Requests the engine answers.
set(empty_melody "${WORK_DIR}/empty_melody.json")
file(WRITE "${empty_melody}" "{\"input\":{\"melodyNotes\":[],\"melodyPitches\":[],\"voiceCount\":3,\"scalePitchClasses\":[0,2,4,5,7,9,11],\"tonic\":0,\"isMinor\":false,\"style\":\"pop\",\"styleProfile\":${profile},\"preset\":\"basic-triads\",\"scaleLock\":false,\"durationMode\":\"normal\",\"humanizeLevel\":\"off\",\"tempo\":100,\"skeletonMode\":\"melody-aligned\"},\"phrases\":[],\"phraseDetection\":{\"method\":\"rules\",\"confidence\":1,\"modelLoaded\":false}}")
check(NAME empty-melody-pipeline ARGS pipeline "${empty_melody}" RC 0
      STDOUT [=[{"tier3Output":{"voices":[],"chordStates":[],"refinementIterations":0,"qualityScore":{"contraryMotionRatio":0,"stepwiseMotionRatio":0,"commonToneRetention":0,"spacingQuality":1,"parallelPerfectViolations":0,"voiceCrossingViolations":0,"leapRecoveryRate":0,"overallScore":100},"metadata":{"tier3Time":0,"converged":true,"repairIterations":0,"relaxationLevel":0,"constraintsRelaxed":[],"fallbackUsed":false}},"softRedistribution":{},"route":"empty-melody","draws":0}]=])

# Substitute chords of a planned chord.
set(alternatives "${WORK_DIR}/alternatives.json")
file(WRITE "${alternatives}" [=[{"preset":"basic-triads","currentChordSymbol":"I","tonicPitchClass":0,"isMinor":false,"maxSuggestions":2}]=])
check(NAME alternatives ARGS alternatives "${alternatives}" RC 0 STDOUT_PREFIX [=[[{"chordSymbol":]=])
set(alternatives_bad "${WORK_DIR}/alternatives_bad.json")
file(WRITE "${alternatives_bad}" [=[{"preset":"basic-triads","tonicPitchClass":0,"isMinor":false}]=])
check(NAME alternatives-bad-request ARGS alternatives "${alternatives_bad}" RC 1
      STDOUT [=[{"error":"bad request JSON: missing field `currentChordSymbol`"}]=])

# check_same_reply(NAME <name> ARGS <args...>): two runs give exit 0 and the same bytes.
function(check_same_reply)
  cmake_parse_arguments(C "" "NAME" "ARGS" ${ARGN})
  execute_process(COMMAND "${TOOL}" ${C_ARGS} RESULT_VARIABLE rc1 OUTPUT_VARIABLE out1 ERROR_VARIABLE err1)
  execute_process(COMMAND "${TOOL}" ${C_ARGS} RESULT_VARIABLE rc2 OUTPUT_VARIABLE out2 ERROR_VARIABLE err2)
  if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT out1 STREQUAL out2 OR out1 STREQUAL "")
    message(SEND_ERROR "${C_NAME}: exit codes ${rc1}/${rc2}, replies [${out1}] and [${out2}]")
    math(EXPR n "${failures} + 1")
    set(failures ${n} PARENT_SCOPE)
  endif()
endfunction()
write_generate_request("${WORK_DIR}/seeded.json" 3 60)
foreach(op generate pipeline sonority)
  check_same_reply(NAME ${op}-repeatable ARGS ${op} "${WORK_DIR}/seeded.json")
endforeach()
check_same_reply(NAME empty-melody-repeatable ARGS pipeline "${empty_melody}")

# Usage errors: exit 2, usage on standard error, nothing on standard output.
check(NAME unknown-operation ARGS frobnicate "${pow}" RC 2 STDERR_CONTAINS "usage: tessiro-engine")
check(NAME operation-case ARGS Probe "${pow}" RC 2 STDERR_CONTAINS "usage: tessiro-engine")
check(NAME no-operation RC 2 STDERR_CONTAINS "usage: tessiro-engine")
check(NAME too-many-arguments ARGS probe "${pow}" extra RC 2 STDERR_CONTAINS "usage: tessiro-engine")
check(NAME missing-file ARGS probe "${WORK_DIR}/absent.json" RC 2 STDERR_CONTAINS "usage: tessiro-engine")
check(NAME directory-file ARGS probe "${WORK_DIR}" RC 2 STDERR_CONTAINS "usage: tessiro-engine")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} tessiro-engine check(s) failed")
endif()
