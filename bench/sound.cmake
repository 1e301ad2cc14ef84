# Sound benchmark: synthesis and the stream.
add_executable(sound_bench ${CMAKE_CURRENT_SOURCE_DIR}/sound_bench.cpp)
target_link_libraries(sound_bench PRIVATE marovane_core)

# Figures of a recorded tone (pitch, sidebands, phase, repeats), from a WAV
# of the runner or the raw file of SDL's disk audio driver.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
add_executable(sound_figures ${CMAKE_CURRENT_SOURCE_DIR}/sound_figures.cpp)
target_link_libraries(sound_figures PRIVATE PkgConfig::BENCH_SNDFILE)
