# Where the pinned llama.cpp build lives (tools/llama-runtime/llama-runtime.sh builds it there,
# once, outside the clone): bin/llama-server, bin/llama-convert-llama2c-to-ggml and
# share/ggml-vocab-llama-spm.gguf. The tests, benchmarks and demo run that server; `make test`
# builds it first. Found anew at each configure (LLAMA_CPP_SOURCE in the environment names a
# local checkout instead), and written to llama-runtime-dir.txt so the Makefile can tell when
# the build tree names another build than the script would.
set(TAVREL_LLAMA_RUNTIME_SCRIPT ${CMAKE_SOURCE_DIR}/tools/llama-runtime/llama-runtime.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tools/llama-runtime/llama-cpp.lock ${TAVREL_LLAMA_RUNTIME_SCRIPT})
execute_process(COMMAND ${TAVREL_LLAMA_RUNTIME_SCRIPT} dir
  OUTPUT_VARIABLE TAVREL_LLAMA_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE tavrel_llama_runtime_result)
if(NOT tavrel_llama_runtime_result EQUAL 0)
  message(FATAL_ERROR "llama-runtime.sh dir failed")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/llama-runtime-dir.txt "${TAVREL_LLAMA_RUNTIME_DIR}\n")
