# What the processor's VRAM accesses cost while the controller draws.
add_card(vram_slots vram_slots.s CONFIG ${CMAKE_CURRENT_SOURCE_DIR}/hucard_slide.cfg)
