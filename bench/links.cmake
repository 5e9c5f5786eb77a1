# Per-benchmark link lines: target_link_libraries(bench_x PRIVATE lib)
if(TARGET memory_bench)
  target_link_libraries(memory_bench PRIVATE dsp56k)
endif()
