add_card(video_bg video_bg.s)
add_card(video_sprites video_sprites.s)
add_card(vram_latch vram_latch.s)
