# Cards whose picture depends on where the beam is when a colour or VRAM
# word is written; looked at by tests/video.
add_card(raster_bar raster_bar.s)
add_card(vram_stream vram_stream.s)
