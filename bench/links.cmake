# Per-benchmark link lines: target_link_libraries(bench_x PRIVATE lib)
