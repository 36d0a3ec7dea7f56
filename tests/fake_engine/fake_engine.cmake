# The stand-in engine the local engine's tests install as llama-server, and a small program that
# starts the engine and waits to be killed (the test of what happens to the engine then).
add_executable(fake_llama_server ${CMAKE_CURRENT_LIST_DIR}/fake_llama_server.cpp)
target_link_libraries(fake_llama_server PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
add_executable(engine_holder ${CMAKE_CURRENT_LIST_DIR}/engine_holder.cpp)
target_link_libraries(engine_holder PRIVATE pebblenook_test_support)
if(TARGET test_llm)
  add_dependencies(test_llm fake_llama_server engine_holder)
  target_compile_definitions(test_llm PRIVATE
    PEBBLENOOK_FAKE_ENGINE="$<TARGET_FILE:fake_llama_server>"
    PEBBLENOOK_ENGINE_HOLDER="$<TARGET_FILE:engine_holder>")
endif()
add_executable(leftovers_in_namespace ${CMAKE_CURRENT_LIST_DIR}/leftovers_in_namespace.cpp)
target_link_libraries(leftovers_in_namespace PRIVATE pebblenook_test_support)
if(TARGET test_llm)
  add_dependencies(test_llm leftovers_in_namespace)
  target_compile_definitions(test_llm PRIVATE PEBBLENOOK_LEFTOVERS_IN_NAMESPACE="$<TARGET_FILE:leftovers_in_namespace>")
endif()
