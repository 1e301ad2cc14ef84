# Sound benchmark: the spectra of steady tones, and the stream's host time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
add_executable(sound_bench ${CMAKE_CURRENT_SOURCE_DIR}/sound_bench.cpp)
target_link_libraries(sound_bench PRIVATE marovane_core PkgConfig::BENCH_SNDFILE)
target_compile_definitions(sound_bench PRIVATE
  MAROVANE_CARDS="${MAROVANE_CARDS_DIR}"
  MAROVANE_SHARED_DIR="${MAROVANE_SHARED_DIR}")
foreach(card sound_tone sound_dda sound_pitch_low sound_pitch_mid sound_pitch_high)
  if(TARGET card_${card})
    add_dependencies(sound_bench card_${card})
  endif()
endforeach()

# Figures of a recorded tone (pitch, sidebands, phase, repeats), from a WAV
# of the runner or the raw file of SDL's disk audio driver.
add_executable(sound_figures ${CMAKE_CURRENT_SOURCE_DIR}/sound_figures.cpp)
target_link_libraries(sound_figures PRIVATE PkgConfig::BENCH_SNDFILE)
