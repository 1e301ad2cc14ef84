# Cards that play known sounds, measured by tests/sound.
foreach(card sound_tone sound_balance sound_dda sound_noise sound_pitch_low sound_pitch_mid
    sound_pitch_high sound_notes)
  add_card(${card} ${card}.s)
endforeach()
