# Cards that play known sounds, measured by tests/sound.
foreach(card sound_tone sound_balance sound_dda sound_noise)
  add_card(${card} ${card}.s)
endforeach()
